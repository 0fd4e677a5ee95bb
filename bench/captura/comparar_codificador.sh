#!/usr/bin/env bash
# The encoder on fixed input: a screencast-like clip (cena_tela: text that
# stands, scrolls and is typed, a moving pointer) and a full-motion clip
# (testsrc2), raw 1920x1080 NV12 at 60 frames a second, each through the
# product's H.264 settings (bench_codificador) and through ffmpeg's libx264
# veryfast at the same bit rate and key-frame interval with no B-frames,
# back to back. CPU milliseconds per frame and SSIM against the source.
# usage: bench/captura/comparar_codificador.sh BUILD_DIR [FRAMES] [RUNS]
# Each encoder runs RUNS times (3) on each clip, alternating; its least CPU
# counts.
set -uo pipefail
build="${1:?build dir of the release preset}"
quadros="${2:-300}"
vezes="${3:-3}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fps=60 taxa=$((1920 * 1080 * 60 / 10))
bruto=(-f rawvideo -pix_fmt nv12 -s 1920x1080 -r "$fps")

"$build/bench/captura/cena_tela" "$quadros" |
  ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r "$fps" -i - \
    -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt nv12 -f rawvideo "$tmp/tela.nv12"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=1920x1080:r=$fps" -frames:v "$quadros" \
  -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt nv12 -f rawvideo "$tmp/movimento.nv12"

# Every coded frame against its source frame, in order: the recording's
# track counts 10 us, and read at its own times its frames paired with
# the 60 Hz source by nearest time, one in three against the wrong one.
ssim() {
  ffmpeg -nostdin -loglevel error -i "$1" -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt nv12 - |
    ffmpeg -nostdin -loglevel info "${bruto[@]}" -i - "${bruto[@]}" -i "$2" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 |
    grep -o 'All:[0-9.]*' | cut -d: -f2
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $quadros frames, $taxa bit/s, GOP $fps, no B-frames, best of $vezes"
printf '%-10s %-8s %-12s %-9s %s\n' clip encoder cpu_ms_frame ssim kbit_s
for clip in tela movimento; do
  cat "$tmp/$clip.nv12" >/dev/null  # into the page cache for both
  # The least CPU of a few runs of each: the machine's other work only adds.
  ms_nodi=999999 ms_ff=999999
  for _ in $(seq "$vezes"); do
    NODI_BENCH_CLIP="$tmp/$clip.nv12" NODI_BENCH_SAIDA="$tmp/nodi.mp4" "$build/bench/captura/bench_codificador" \
      --benchmark_format=csv 2>/dev/null >"$tmp/b.csv"
    cab=$(grep '^name' "$tmp/b.csv")
    lin=$(grep BM_CodificadorFixo "$tmp/b.csv")
    ms=$(paste -d= <(tr , '\n' <<<"$cab") <(tr , '\n' <<<"$lin") | grep '^"\?cpu_ms_por_quadro"\?=' | cut -d= -f2)
    ms_nodi=$(echo "if ($ms < $ms_nodi) $ms else $ms_nodi" | bc -l)
    /usr/bin/time -f "%U %S" -o "$tmp/t" ffmpeg -nostdin -loglevel error -y "${bruto[@]}" -i "$tmp/$clip.nv12" \
      -c:v libx264 -preset veryfast -b:v "$taxa" -g "$fps" -bf 0 -profile:v high -pix_fmt nv12 "$tmp/ff.mp4"
    read -r u s <"$tmp/t"
    ms=$(echo "($u + $s) * 1000 / $quadros" | bc -l)
    ms_ff=$(echo "if ($ms < $ms_ff) $ms else $ms_ff" | bc -l)
  done
  kb() { echo "$(stat -c %s "$1") * 8 * $fps / $quadros / 1000" | bc; }
  s_nodi=$(ssim "$tmp/nodi.mp4" "$tmp/$clip.nv12") s_ff=$(ssim "$tmp/ff.mp4" "$tmp/$clip.nv12")
  printf '%-10s %-8s %-12.2f %-9s %s\n' "$clip" nodi "$ms_nodi" "$s_nodi" "$(kb "$tmp/nodi.mp4")"
  printf '%-10s %-8s %-12.2f %-9s %s\n' "$clip" ffmpeg "$ms_ff" "$s_ff" "$(kb "$tmp/ff.mp4")"
  echo "$clip: cpu ratio $(echo "$ms_nodi / $ms_ff" | bc -l | cut -c1-5), ssim difference $(echo "$s_nodi - $s_ff" | bc -l | cut -c1-7)"
done
