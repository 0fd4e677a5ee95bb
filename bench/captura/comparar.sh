#!/usr/bin/env bash
# Runs Nodi's screen recording and ffmpeg's x11grab (libx264, the same
# preset, fMP4) side by side on one scene of the test display, at 60 and 30
# fps: CPU seconds per recorded second and dropped frames.
# usage: scripts/ambiente-teste bench/captura/comparar.sh BUILD_DIR [busy|static] [SECONDS]
set -uo pipefail
build="${1:?build dir of the release preset}"
cena="${2:-busy}"
segundos="${3:-10}"
tmp="$(mktemp -d)"
source "$(dirname "$0")/../cena.sh"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$tmp"' EXIT

if [[ "$cena" == busy ]]; then
  iniciar_cena 60
  pids+=("$CENA_PID")
else
  xterm -geometry 120x40+100+100 -e "top -d 0.5" &
  pids+=($!)
  xclock -update 1 -geometry 300x300+1400+100 &
  pids+=($!)
fi
sleep 3
[[ "$cena" == busy ]] && echo "scene: $(medir_cena 60 3) different frames/s at 60"

printf '%-8s %-5s %-22s %-14s %-9s %s\n' scene fps recorder cpu_per_s dropped queue_drops
for fps in 60 30; do
  esperado=$((fps * segundos))
  /usr/bin/time -f "%U %S" -o "$tmp/t" ffmpeg -nostdin -loglevel error -y -f x11grab -framerate "$fps" \
    -video_size 1920x1080 -draw_mouse 0 -i "$DISPLAY" -t "$segundos" -c:v libx264 -preset veryfast \
    -b:v 12441600 -g "$fps" -bf 0 -pix_fmt nv12 -fps_mode passthrough \
    -movflags +frag_keyframe+empty_moov+default_base_moof "$tmp/ff.mp4"
  read -r u s <"$tmp/t"
  n=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$tmp/ff.mp4")
  printf '%-8s %-5s %-22s %-14s %-9s %s\n' "$cena" "$fps" "ffmpeg x11grab" "$(echo "($u+$s)/$segundos" | bc -l | cut -c1-5)" \
    "$((esperado > n ? esperado - n : 0))" -
  for sw in 0 1; do
    nome=$([[ $sw == 0 ]] && echo "nodi gpu path" || echo "nodi software path")
    NODI_BENCH_SEGUNDOS="$segundos" "$build/bench/captura/bench_gravacao_tela" \
      --benchmark_filter="BM_GravacaoTela/fps:$fps/software:$sw/" --benchmark_format=csv 2>/dev/null >"$tmp/b.csv"
    linha=$(grep BM_GravacaoTela "$tmp/b.csv")
    cab=$(grep '^name' "$tmp/b.csv")
    valor() { paste -d= <(tr , '\n' <<<"$cab") <(tr , '\n' <<<"$linha") | grep "^\"\?$1\"\?=" | cut -d= -f2; }
    printf '%-8s %-5s %-22s %-14s %-9s %s\n' "$cena" "$fps" "$nome" "$(valor cpu_por_segundo | cut -c1-5)" \
      "$(valor perdidos | cut -d. -f1)" "$(valor descartados_fila | cut -d. -f1)"
  done
done
