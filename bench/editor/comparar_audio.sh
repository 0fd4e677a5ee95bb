#!/bin/sh
# ffmpeg's nearest filters on the audio benchmark's own 60 s input, for a side
# by side look: afftdn (noise), atempo=2 (stretch), and the mix with music
# ducked by sidechaincompress. Prints seconds of audio per second of work.
# Run audio_bench first: it writes the input to $NODI_BENCH_AUDIO.
set -eu
P=${NODI_BENCH_AUDIO:-/tmp/nodi-audio-bench}
M=$P/midia
test -f "$M/microfone.wav" || { echo "run audio_bench first" >&2; exit 1; }
medir() {
  nome=$1; shift
  ini=$(date +%s.%N)
  ffmpeg -hide_banner -loglevel error -y "$@"
  fim=$(date +%s.%N)
  echo "$nome: $(echo "60 / ($fim - $ini)" | bc -l | cut -c1-7) x real time"
}
medir "afftdn (mono voice)" -i "$M/microfone.wav" -af afftdn -f wav /dev/null
medir "atempo=2 (mono voice)" -i "$M/microfone.wav" -af atempo=2 -f wav /dev/null
medir "mix: amix of both tracks" -i "$M/sistema.wav" -i "$M/microfone.wav" \
  -filter_complex "[0][1]amix=inputs=2:normalize=0" -f wav /dev/null
medir "mix with music ducked (sidechaincompress)" -i "$M/sistema.wav" -i "$M/microfone.wav" -stream_loop -1 -t 60 -i "$M/musica.wav" \
  -filter_complex "[1]asplit[v][sc];[2][sc]sidechaincompress[m];[0][v][m]amix=inputs=3:normalize=0" -f wav /dev/null
