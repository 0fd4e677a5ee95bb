#!/bin/sh
# GIF export at 960 x 540 and 15 fps through nodi-exportar, beside ffmpeg's
# two-pass palette pair (palettegen per frame + paletteuse) on the same
# screen video, for two 20 s 1080p30 sources: a screen-like one (a still
# picture with a window of motion moving across it) and one that changes
# everywhere in every frame. Prints frames, wall time, fps and file size of
# each and the ratios. Needs the release build (cmake --preset release).
# Usage: bench/exportacao/comparar_gif.sh [BUILD_DIR]
set -eu
RAIZ="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$RAIZ/build/release}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT

medir() { # COMMAND...: wall seconds
  /usr/bin/time -f "%e" -o "$T/tempo" "$@" > "$T/saida" 2>&1 || { cat "$T/saida"; exit 1; }
  cat "$T/tempo"
}

projeto() { # FOLDER: projeto.json for a 20 s 1920x1080 30 fps screen video
  cat > "$1/projeto.json" <<'J'
{"versao":1,"nome":"bench","criado":"2026-01-01T00:00:00","gravacoes":[{"id":"g","alvo":{"tipo":"monitor","id":0,"nome":"m"},"duracao":20.0,
"tela":{"arquivo":"midia/tela.mp4","largura":1920,"altura":1080,"fps":30,"quadros":600,"caminho":"software"},
"sistema":null,"microfone":null,"cursor":null}],"edicao":{}}
J
}

printf "%-8s %-8s %7s %7s %7s %10s\n" source program frames wall_s fps bytes
for FONTE in tela movimento; do
  P="$T/$FONTE"
  mkdir -p "$P/midia"
  if [ "$FONTE" = tela ]; then
    GRAFO="smptehdbars=s=1920x1080:r=30:d=20[f];testsrc2=s=480x270:r=30:d=20[j];[f][j]overlay=x='200+40*t':y='150+20*t'"
  else
    GRAFO="testsrc2=s=1920x1080:r=30:d=20"
  fi
  ffmpeg -v error -nostdin -y -filter_complex "$GRAFO" -c:v libx264 -preset veryfast -bf 0 -g 30 -pix_fmt yuv420p \
    -movflags +frag_keyframe+empty_moov+default_base_moof "$P/midia/tela.mp4"
  projeto "$P"

  N_WALL=$(medir "$BUILD/ferramentas/nodi-exportar/nodi-exportar" "$P" --formato gif --altura 540 --fps 15 \
    --qualidade padrao --arquivo "$T/nodi-$FONTE.gif")
  N_QUADROS=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$T/nodi-$FONTE.gif")
  N_BYTES=$(stat -c %s "$T/nodi-$FONTE.gif")

  F_WALL=$(medir ffmpeg -v error -nostdin -y -i "$P/midia/tela.mp4" -filter_complex \
    "fps=15,scale=960:540,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
    "$T/ffmpeg-$FONTE.gif")
  F_QUADROS=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$T/ffmpeg-$FONTE.gif")
  F_BYTES=$(stat -c %s "$T/ffmpeg-$FONTE.gif")

  # fps counts the export's output frames (300 at 15 fps over 20 s), not the
  # GIF frames left after merging repeats.
  awk -v s="$FONTE" -v q="$N_QUADROS" -v w="$N_WALL" -v b="$N_BYTES" \
    'BEGIN{printf "%-8s %-8s %7d %7.2f %7.1f %10d\n", s, "nodi", q, w, 300/w, b}'
  awk -v s="$FONTE" -v q="$F_QUADROS" -v w="$F_WALL" -v b="$F_BYTES" \
    'BEGIN{printf "%-8s %-8s %7d %7.2f %7.1f %10d\n", s, "ffmpeg", q, w, 300/w, b}'
  awk -v s="$FONTE" -v a="$N_WALL" -v c="$F_WALL" -v e="$N_BYTES" -v f="$F_BYTES" \
    'BEGIN{printf "%-8s ratio nodi/ffmpeg: fps %.2f, size %.2f\n", s, c/a, e/f}'
  if [ "$FONTE" = tela ]; then
    NODI_BENCH_VIDEO="$P/midia/tela.mp4" "$BUILD/bench/exportacao/exportacao_bench" \
      --benchmark_filter='Gif|Quantizar' --benchmark_min_time=2 2>/dev/null | grep -E "^BM_" || true
  fi
done
