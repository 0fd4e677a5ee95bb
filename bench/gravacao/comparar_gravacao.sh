#!/usr/bin/env bash
# One whole recording through nodi-cmd (screen at 1920x1080, system audio
# and microphone) beside ffmpeg's x11grab + PulseAudio with the same video
# settings and the same two WAV tracks, over a scene that changes every
# frame and a tone in the output. Reports CPU seconds per recorded second,
# peak memory, dropped frames and, for Nodi, the time from `parar` until
# the phase is "ocioso" again.
# usage: scripts/ambiente-teste bench/gravacao/comparar_gravacao.sh BUILD_DIR [SECONDS] [FPS]
set -uo pipefail
build="${1:?build dir of the release preset}"
segundos="${2:-60}"
fps="${3:-60}"
tmp="$(mktemp -d)"
source "$(dirname "$0")/../cena.sh"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$tmp"' EXIT

iniciar_cena "$fps"
pids+=("$CENA_PID")
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=1000:duration=$((segundos * 3))" -ar 48000 -ac 2 "$tmp/tom.wav"
paplay --device=nodi_saida "$tmp/tom.wav" &
pids+=($!)
paplay --device=nodi_mic_sink "$tmp/tom.wav" &
pids+=($!)
sleep 3
echo "scene: $(medir_cena "$fps" 3) different frames/s at $fps"

monitor=$(echo 'cmd listar_fontes {}' | "$build/ferramentas/nodi-cmd/nodi-cmd" 2>/dev/null |
  grep -o '"monitores":\[{"id":[0-9]*' | grep -o '[0-9]*$')
cat >"$tmp/roteiro" <<EOS
cmd config_salvar {"config":{"contagem":0,"fps":$fps,"teclas":true,"barra":false,"idioma":"en","pasta":"$tmp/proj","sistema":{"ativo":true},"microfone":{"ativo":true}}}
dorme 1500
cmd gravar {"pedido":{"tipo":"monitor","id":$monitor}}
dorme $((segundos * 1000))
sh date +PARAR\ %s.%N
cmd parar {}
sh date +OCIOSO\ %s.%N
EOS
(cd "$tmp" && /usr/bin/time -f "%U %S %M" -o "$tmp/t_nodi" "$build/ferramentas/nodi-cmd/nodi-cmd" <"$tmp/roteiro" >"$tmp/saida" 2>"$tmp/erro")
read -r u s m <"$tmp/t_nodi"
proj=$(ls -d "$tmp"/proj/*.nodi | head -1)
duracao=$(grep -o '"duracao": [0-9.]*' "$proj/projeto.json" | head -1 | grep -o '[0-9.]*$')
quadros=$(grep -o '"quadros": [0-9]*' "$proj/projeto.json" | head -1 | grep -o '[0-9]*$')
parar=$(grep -o 'PARAR [0-9.]*' "$tmp/saida" | cut -d' ' -f2)
ocioso=$(grep -o 'OCIOSO [0-9.]*' "$tmp/saida" | cut -d' ' -f2)
# The repeated last frame is not a captured one.
perdidos_nodi=$(echo "p = $fps * $duracao - ($quadros - 1); if (p < 0) 0 else p" | bc -l | cut -d. -f1)
cpu_nodi=$(echo "($u + $s) / $duracao" | bc -l | cut -c1-5)
parada=$(echo "$ocioso - $parar" | bc -l | cut -c1-5)

# ffmpeg with a queue of 64 packets per input (frames drop once its encoder
# falls behind), then with a queue deep enough that none drops.
ffmpeg_gravar() {
  local fila="$1"
  /usr/bin/time -f "%U %S %M" -o "$tmp/t_ff" ffmpeg -nostdin -loglevel error -y \
    -f x11grab -framerate "$fps" -video_size 1920x1080 -draw_mouse 0 -thread_queue_size "$fila" -i "$DISPLAY" \
    -f pulse -thread_queue_size "$fila" -i nodi_saida.monitor -f pulse -thread_queue_size "$fila" -i nodi_microfone \
    -map 0:v -t "$segundos" -c:v libx264 -preset veryfast -b:v 12441600 -g "$fps" -bf 0 -pix_fmt nv12 -fps_mode passthrough \
    -movflags +frag_keyframe+empty_moov+default_base_moof "$tmp/ff.mp4" \
    -map 1:a -t "$segundos" -ar 48000 -ac 2 -c:a pcm_s16le "$tmp/sistema.wav" -map 2:a -t "$segundos" -ar 48000 -ac 1 -c:a pcm_s16le "$tmp/microfone.wav"
  local fu fs fm n
  read -r fu fs fm <"$tmp/t_ff"
  n=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$tmp/ff.mp4")
  cpu_ff=$(echo "($fu + $fs) / $segundos" | bc -l | cut -c1-5)
  mem_ff=$fm
  perdidos_ff=$((fps * segundos > n ? fps * segundos - n : 0))
  # CPU milliseconds per frame written, since the peer may write far fewer.
  ms_quadro_ff=$(echo "($fu + $fs) * 1000 / $n" | bc -l | cut -c1-5)
}
ms_quadro_nodi=$(echo "($u + $s) * 1000 / $quadros" | bc -l | cut -c1-5)

printf '%-26s %-10s %-12s %-10s %-12s %s\n' recorder cpu_per_s peak_mib dropped cpu_ms_frame parar_a_ocioso_s
printf '%-26s %-10s %-12s %-10s %-12s %s\n' nodi "$cpu_nodi" "$((m / 1024))" "$perdidos_nodi" "$ms_quadro_nodi" "$parada"
for fila in 64 1024; do
  ffmpeg_gravar "$fila"
  printf '%-26s %-10s %-12s %-10s %-12s %s\n' "ffmpeg x11grab (queue $fila)" "$cpu_ff" "$((mem_ff / 1024))" "$perdidos_ff" \
    "$ms_quadro_ff" -
  echo "ratios against queue $fila: cpu $(echo "$cpu_nodi / $cpu_ff" | bc -l | cut -c1-5), memory $(echo "$m / $mem_ff" | bc -l | cut -c1-5), cpu per frame $(echo "$ms_quadro_nodi / $ms_quadro_ff" | bc -l | cut -c1-5)"
done
echo "nodi: $quadros frames in $duracao s"
