#!/usr/bin/env bash
# The frame-counter comparison: the counter client (contador.cpp) shows its
# frame number at exact 60 Hz times over a still desktop and over a
# full-motion scene; Nodi (nodi-cmd, 1920x1080 with system audio and
# microphone) and ffmpeg (x11grab + libx264 veryfast at Nodi's bit rate and
# key-frame interval, the same two WAV tracks) record each scene back to
# back in one run, and the numbers are read back from both files. A third
# scene, a still desktop with a clock changing once a second, gives the
# cost of recording almost nothing. Two more scenes, parado_carga and
# movimento_carga, are the first two with a CPU-bound load beside the
# recorder: one busy process per core, in the same session.
#
# Per recorder and scene: counter values missing between the first and the
# last read (and of them in the first second), of them those that stayed on
# screen at least 20 ms (which a faultless 60 Hz recorder keeps), repeated
# frames, frames the
# client itself could not draw in time (the scene's own delivery), frames
# Nodi's queue gave away, CPU seconds per recorded second and peak memory.
# The machine's load average is printed with the figures: compare the two
# recorders only within one run.
# Nodi runs without CAP_SYS_NICE (capsh, when run as root): it may raise
# its threads only as an ordinary user's process can, through RealtimeKit
# on a private system bus the bench starts (NODI_BENCH_SEM_RTKIT=1: none).
# The way Nodi's threads went is printed per scene.
# usage: scripts/ambiente-teste bench/gravacao/contador.sh BUILD_DIR [SECONDS] [SCENES]
#   SCENES: any of parado movimento relogio parado_carga movimento_carga
#   (default the first three)
set -uo pipefail
build="$(cd "${1:?build dir of the release preset}" && pwd)"
segundos="${2:-10}"
cenas="${3:-parado movimento relogio}"
fps=60
aqui="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
[[ -n "${NODI_BENCH_MANTER:-}" ]] && echo "work folder: $tmp"
source "$aqui/../cena.sh"
pids=() servicos=()
parar_tudo() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  ((${#pids[@]})) && wait "${pids[@]}" 2>/dev/null
  pids=()
}
parar_servicos() {
  local i
  for ((i = ${#servicos[@]} - 1; i >= 0; i--)); do kill "${servicos[i]}" 2>/dev/null; done
  ((${#servicos[@]})) && wait "${servicos[@]}" 2>/dev/null
}
trap 'parar_tudo; parar_servicos; [[ -n "${NODI_BENCH_MANTER:-}" ]] || rm -rf "$tmp"' EXIT
nodi_cmd="$build/ferramentas/nodi-cmd/nodi-cmd"
contador="$build/bench/gravacao/contador"
cx=320 cy=520  # where the counter's row sits
taxa=$((1920 * 1080 * fps / 10))

ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=1000:duration=$((segundos * 20 + 60))" -ar 48000 -ac 2 "$tmp/tom.wav"
monitor=$(echo 'cmd listar_fontes {}' | "$nodi_cmd" 2>/dev/null |
  grep -o '"monitores":\[{"id":[0-9]*' | grep -o '[0-9]*$')

# CPU ticks of a process (user + system).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# One CPU-bound process per core.
iniciar_carga() {
  local i
  for i in $(seq "$(nproc)"); do
    sh -c 'while :; do :; done' &
    pids+=($!)
  done
}

sem_nice=()
if [[ $(id -u) == 0 ]] && command -v capsh >/dev/null; then
  sem_nice=(capsh --drop=cap_sys_nice -- -c 'exec "$0" "$@"')
fi

# A private system bus with polkitd and rtkit-daemon on it: the desktop's
# way to raise a media thread without CAP_SYS_NICE. polkit
# allows RealtimeKit's actions only to a local session's process unless a
# rule says otherwise; the rule is bind-mounted over polkit's rules folder
# in polkitd's own mount namespace, so the machine's polkit is untouched.
iniciar_rtkit() {
  local rtkit=/usr/libexec/rtkit-daemon polkitd=/usr/lib/polkit-1/polkitd rt="$tmp/rtkit"
  if [[ $(id -u) != 0 || ! -x $rtkit || ! -x $polkitd ]] || ! command -v unshare >/dev/null; then
    echo "no RealtimeKit: needs root, rtkit and polkitd" >&2
    return
  fi
  # polkitd connects as its own user.
  mkdir -m 755 "$rt" "$rt/regras"
  chmod 711 "$tmp"
  cat >"$rt/barramento.conf" <<EOC
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$rt/barramento</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOC
  cat >"$rt/regras/nodi-rtkit.rules" <<'EOC'
polkit.addRule(function (action, subject) {
  if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0) return polkit.Result.YES;
});
EOC
  chmod 644 "$rt/regras/nodi-rtkit.rules"
  dbus-daemon --config-file="$rt/barramento.conf" --nofork --nopidfile </dev/null >"$rt/dbus.log" 2>&1 &
  servicos+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$rt/barramento"
  local i
  for i in $(seq 100); do [[ -S $rt/barramento ]] && break; sleep 0.05; done
  unshare --mount sh -c 'mount --bind "$0" /etc/polkit-1/rules.d && exec "$1" --no-debug' "$rt/regras" "$polkitd" \
    </dev/null >"$rt/polkitd.log" 2>&1 &
  servicos+=($!)
  # Its resource limits include a file size of 0, which kills it on the
  # first line it logs to a file.
  "$rtkit" --stderr --no-limit-resources </dev/null >"$rt/rtkit.log" 2>&1 &
  servicos+=($!)
  for i in $(seq 100); do
    busctl --address="$DBUS_SYSTEM_BUS_ADDRESS" status org.freedesktop.RealtimeKit1 >/dev/null 2>&1 &&
      busctl --address="$DBUS_SYSTEM_BUS_ADDRESS" status org.freedesktop.PolicyKit1 >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "RealtimeKit did not start: $(tail -n 3 "$rt/polkitd.log" "$rt/rtkit.log")" >&2
}
[[ -n "${NODI_BENCH_SEM_RTKIT:-}" ]] || iniciar_rtkit

iniciar_cena_de() {
  case "$1" in
    parado_carga)
      iniciar_cena_de parado
      iniciar_carga
      return ;;
    movimento_carga)
      iniciar_cena_de movimento
      iniciar_carga
      return ;;
    parado)
      xterm -geometry 100x30+60+60 -e "sh -c 'ls -l /usr/bin | head -40; sleep 100000'" &
      pids+=($!) ;;
    movimento)
      iniciar_cena "$fps"
      pids+=("$CENA_PID") ;;
    relogio)
      xterm -geometry 100x30+60+60 -e "sh -c 'ls -l /usr/bin | head -40; sleep 100000'" &
      pids+=($!)
      xclock -update 1 -geometry 300x300+1400+100 &
      pids+=($!) ;;
  esac
  paplay --device=nodi_saida "$tmp/tom.wav" &
  pids+=($!)
  paplay --device=nodi_mic_sink "$tmp/tom.wav" &
  pids+=($!)
  sleep 3
}

# The counter runs from before a recording starts to after it ends.
iniciar_contador() {
  [[ "$1" == relogio ]] && return
  "$contador" "$cx" "$cy" "$fps" "$((segundos + 8))" "$tmp/contador.$2" &
  contador_pid=$!
  sleep 1
}
esperar_contador() {
  [[ "$1" == relogio ]] && return
  wait "$contador_pid" 2>/dev/null
}

gravar_nodi() {
  local cena="$1" proj
  rm -rf "$tmp/proj"
  cat >"$tmp/roteiro" <<EOS
cmd config_salvar {"config":{"contagem":0,"fps":$fps,"teclas":true,"barra":false,"idioma":"en","pasta":"$tmp/proj","sistema":{"ativo":true},"microfone":{"ativo":true}}}
dorme 1500
sh echo CPU0 \$(awk '{print \$14 + \$15}' /proc/\$PPID/stat) \$(date +%s.%N) >>$tmp/cpu_nodi
cmd gravar {"pedido":{"tipo":"monitor","id":$monitor}}
dorme $((segundos * 1000))
cmd parar {}
sh echo CPU1 \$(awk '{print \$14 + \$15}' /proc/\$PPID/stat) \$(date +%s.%N) >>$tmp/cpu_nodi
EOS
  rm -f "$tmp/cpu_nodi"
  (cd "$tmp" && /usr/bin/time -f "%M" -o "$tmp/mem_nodi" \
    "${sem_nice[@]}" "$nodi_cmd" <"$tmp/roteiro" >"$tmp/saida_nodi" 2>"$tmp/erro_nodi")
  proj=$(ls -d "$tmp"/proj/*.nodi 2>/dev/null | head -1)
  arquivo_nodi="$proj/midia/tela.mp4"
  duracao_nodi=$(grep -o '"duracao": [0-9.]*' "$proj/projeto.json" | head -1 | grep -o '[0-9.]*$')
  local t0 t1
  t0=$(awk '/CPU0/{print $2}' "$tmp/cpu_nodi")
  t1=$(awk '/CPU1/{print $2}' "$tmp/cpu_nodi")
  cpu_nodi=$(echo "($t1 - $t0) / $hz / $duracao_nodi" | bc -l | cut -c1-5)
  mem_nodi=$(($(cat "$tmp/mem_nodi") / 1024))
  fila_nodi=$(grep -o 'vídeo: [0-9]* quadros cederam' "$tmp/erro_nodi" | grep -o '[0-9]*' | head -1)
  fila_nodi=${fila_nodi:-0}
  grep -o 'prioridade: .*' "$tmp/erro_nodi" | sort -u | sed "s/^/# $cena: /"
}

gravar_ffmpeg() {
  /usr/bin/time -f "%U %S %M" -o "$tmp/t_ff" ffmpeg -nostdin -loglevel error -y \
    -f x11grab -framerate "$fps" -video_size 1920x1080 -draw_mouse 0 -thread_queue_size 1024 -i "$DISPLAY" \
    -f pulse -thread_queue_size 1024 -i nodi_saida.monitor -f pulse -thread_queue_size 1024 -i nodi_microfone \
    -map 0:v -t "$segundos" -c:v libx264 -preset veryfast -b:v "$taxa" -g "$fps" -bf 0 -pix_fmt nv12 \
    -fps_mode passthrough -movflags +frag_keyframe+empty_moov+default_base_moof "$tmp/ff.mp4" \
    -map 1:a -t "$segundos" -ar 48000 -ac 2 -c:a pcm_s16le "$tmp/sistema.wav" \
    -map 2:a -t "$segundos" -ar 48000 -ac 1 -c:a pcm_s16le "$tmp/microfone.wav"
  local u s m
  read -r u s m <"$tmp/t_ff"
  cpu_ff=$(echo "($u + $s) / $segundos" | bc -l | cut -c1-5)
  mem_ff=$((m / 1024))
}

quadros_de() { ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }

linha() { printf '%-16s %-7s %-6s %-8s %-9s %-7s %-9s %-8s %-6s %-6s %-9s %-8s\n' "$@"; }
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); $segundos s per recording at 1920x1080@$fps, $taxa bit/s"
linha scene rec frames missing miss_20ms 1st_s repeated not_drawn torn queue cpu_per_s peak_MiB
for cena in $cenas; do
  iniciar_cena_de "$cena"
  for rec in nodi ffmpeg; do
    iniciar_contador "$cena" "$rec"
    if [[ $rec == nodi ]]; then
      gravar_nodi "$cena"
      arquivo="$arquivo_nodi" cpu="$cpu_nodi" mem="$mem_nodi" fila="$fila_nodi"
    else
      gravar_ffmpeg
      arquivo="$tmp/ff.mp4" cpu="$cpu_ff" mem="$mem_ff" fila=-
    fi
    esperar_contador "$cena"
    if [[ $cena == relogio ]]; then
      linha "$cena" "$rec" "$(quadros_de "$arquivo")" - - - - - - "$fila" "$cpu" "$mem"
    else
      read -r _ quadros _ validos _ rasgados _ primeiro _ ultimo _ faltando _ inicio _ repetidos _ longos \
        < <("$aqui/ler_contador.py" "$arquivo" "$cx" "$cy" "$fps" "$tmp/contador.$rec")
      nao_desenhados=$(awk '/pulados/{print $2}' "$tmp/contador.$rec")
      linha "$cena" "$rec" "$quadros" "$faltando" "$longos" "$inicio" "$repetidos" "$nao_desenhados" "$rasgados" \
        "$fila" "$cpu" "$mem"
    fi
    [[ -n "${NODI_BENCH_MANTER:-}" ]] && cp "$arquivo" "$NODI_BENCH_MANTER/$cena-$rec.mp4"
  done
  parar_tudo
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
