#!/bin/sh
# Export of a 20 s 1080p60 recording with an edit (a cut, a 2x speed, a zoom,
# an annotation) through nodi-exportar, beside the ffmpeg filter graph that
# composes the same kind of frame (background with shadow, rounded video,
# cursor, zoom, webcam bubble, ducked and normalised audio), on the same
# screen video; both with and without encoding. Prints fps and peak memory
# of each and their ratios. Needs the release build (cmake --preset release).
# Usage: bench/exportacao/comparar_exportacao.sh [BUILD_DIR]
set -eu
RAIZ="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$RAIZ/build/release}"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
P="$T/proj"
mkdir -p "$P/midia"

ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=20" -c:v libx264 -preset veryfast -bf 0 -g 60 \
  -pix_fmt yuv420p -movflags +frag_keyframe+empty_moov+default_base_moof "$P/midia/tela.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.3:d=20" -ac 2 -c:a pcm_s16le "$P/midia/sistema.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=f=220:r=48000:d=20" -ac 1 -c:a pcm_s16le "$P/midia/microfone.wav"
cat > "$P/projeto.json" <<'J'
{"versao":1,"nome":"bench","criado":"2026-01-01T00:00:00","gravacoes":[{"id":"g","alvo":{"tipo":"monitor","id":0,"nome":"m"},"duracao":20.0,
"tela":{"arquivo":"midia/tela.mp4","largura":1920,"altura":1080,"fps":60,"quadros":1200,"caminho":"software"},
"sistema":{"arquivo":"midia/sistema.wav","dispositivo":"s","canais":2,"taxa":48000},
"microfone":{"arquivo":"midia/microfone.wav","dispositivo":"m","canais":1,"taxa":48000},"cursor":null}],
"edicao":{"cortes":[[15,16]],"velocidades":[{"inicio":10,"fim":12,"fator":2}],"zooms":[{"inicio":4,"fim":14,"escala":1.8}],
"anotacoes":[{"tipo":"texto","inicio":2,"fim":8,"texto":"Nodi"}],"visual":{"padding":96,"raio":24,"sombra":0.6}}}
J

medir() { # NAME COMMAND...: wall seconds and peak kB on one line
  /usr/bin/time -f "%e %M" -o "$T/tempo" "$@" > "$T/saida" 2>&1 || { cat "$T/saida"; exit 1; }
  cat "$T/tempo"
}

set -- $(medir "$BUILD/ferramentas/nodi-exportar/nodi-exportar" "$P" --formato mp4 --altura 1080 --fps 60 \
  --qualidade padrao --arquivo "$T/nodi.mp4")
N_WALL=$1; N_RSS=$2
N_QUADROS=$(grep '"concluido"' "$T/saida" | sed 's/.*"total":\([0-9]*\).*/\1/')

# The peer's one-time assets and per-frame graph.
cd "$T"
ffmpeg -v error -nostdin -y -f lavfi -i "gradients=s=1920x1080:c0=0x4f46e5:c1=0xec4899:x0=0:y0=0:x1=1920:y1=1080:n=2:speed=0.00001:d=1" -frames:v 1 bg.png
ffmpeg -v error -nostdin -y -f lavfi -i "color=black:s=1578x888:d=1,format=gray,geq=lum='255*lte(hypot(max(0,max(24-X,X-(1578-1-24))),max(0,max(24-Y,Y-(888-1-24)))),24)'" -frames:v 1 mask_round.png
ffmpeg -v error -nostdin -y -f lavfi -i "color=black:s=256x256:d=1,format=gray,geq=lum='255*lte(hypot(X-127.5,Y-127.5),126)'" -frames:v 1 mask_circle.png
ffmpeg -v error -nostdin -y -f lavfi -i "color=white@1:s=24x24:d=1,format=rgba,geq=r=255:g=255:b=255:a='255*lt(X,24-Y)'" -frames:v 1 cursor.png
ffmpeg -v error -nostdin -y -i bg.png -i mask_round.png -filter_complex "[1:v]format=gray,pad=iw+120:ih+120:60:60:black,gblur=sigma=24,lutyuv=y=val*0.5[sh];color=black:s=1698x1008,format=yuva420p[blk];[blk][sh]alphamerge[shadow];[0:v][shadow]overlay=111:48:format=auto" -frames:v 1 bg_shadow.png
cat > graph.txt <<'G'
[0:v]fps=60,format=yuv420p[scr0]; [4:v]format=rgba[cur];
[scr0][cur]overlay=x='960+600*sin(t/2)':y='540+300*cos(t/3)':format=auto[scr1];
[scr1]zoompan=z='1+0.8*clip((in_time-4)/0.6,0,1)*clip((14-in_time)/0.6,0,1)':x='clip(960+600*sin(in_time/2)-iw/zoom/2,0,iw-iw/zoom)':y='clip(540+300*cos(in_time/3)-ih/zoom/2,0,ih-ih/zoom)':d=1:s=1578x888:fps=60,format=yuva420p[zm];
[2:v]format=gray[mr]; [zm][mr]alphamerge[rounded];
[1:v]format=yuv420p[bg]; [bg][rounded]overlay=171:96:format=yuv420[comp];
[5:v]fps=30,crop=480:480,scale=256:256,format=yuva420p[cam0]; [3:v]format=gray[mc]; [cam0][mc]alphamerge[cam];
[comp][cam]overlay=x=W-256-48:y=H-256-48:format=yuv420:shortest=1[vout];
[7:a]asplit[v1][v2]; [6:a][v1]sidechaincompress=threshold=0.05:ratio=8:attack=20:release=300[duck];
[v2][duck]amix=inputs=2:duration=shortest,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[aout]
G
ENTRADAS="-i $P/midia/tela.mp4 -loop 1 -framerate 60 -i bg_shadow.png -loop 1 -framerate 60 -i mask_round.png
 -loop 1 -framerate 60 -i mask_circle.png -loop 1 -framerate 60 -i cursor.png -f lavfi -i testsrc2=s=640x480:r=30
 -f lavfi -i anoisesrc=c=pink:r=48000:a=0.3 -i $P/midia/microfone.wav"
# shellcheck disable=SC2086
set -- $(medir ffmpeg -v error -nostdin -y $ENTRADAS -filter_complex_script graph.txt -map "[vout]" -map "[aout]" -t 20 \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -r 60 -c:a aac -b:a 160k -movflags +faststart peer.mp4)
F_WALL=$1; F_RSS=$2
# shellcheck disable=SC2086
set -- $(medir ffmpeg -v error -nostdin -y $ENTRADAS -filter_complex_script graph.txt -map "[vout]" -map "[aout]" -t 20 \
  -f null -)
F0_WALL=$1; F0_RSS=$2
F_QUADROS=1200

# Ours without the encoder: the frame benchmark.
NODI_BENCH_VIDEO="$P/midia/tela.mp4" "$BUILD/bench/exportacao/exportacao_bench" --benchmark_format=csv > bench.csv 2>/dev/null
N0_FPS=$(grep BM_QuadroExportacao bench.csv | awk -F, '{print 1000/$3}')
set -- $(medir env NODI_BENCH_VIDEO="$P/midia/tela.mp4" "$BUILD/bench/exportacao/exportacao_bench" --benchmark_min_time=1)
N0_RSS=$2

echo "                    frames  wall s   fps     peak MB"
awk -v n="$N_QUADROS" -v w="$N_WALL" -v r="$N_RSS" 'BEGIN{printf "nodi  + encoder     %6d  %6.1f  %6.1f  %7.0f\n", n, w, n/w, r/1024}'
awk -v n="$F_QUADROS" -v w="$F_WALL" -v r="$F_RSS" 'BEGIN{printf "ffmpeg + encoder    %6d  %6.1f  %6.1f  %7.0f\n", n, w, n/w, r/1024}'
awk -v f="$N0_FPS" -v r="$N0_RSS" 'BEGIN{printf "nodi  no encoder         -       -  %6.1f  %7.0f\n", f, r/1024}'
awk -v n="$F_QUADROS" -v w="$F0_WALL" -v r="$F0_RSS" 'BEGIN{printf "ffmpeg no encoder   %6d  %6.1f  %6.1f  %7.0f\n", n, w, n/w, r/1024}'
awk -v a="$N_QUADROS" -v b="$N_WALL" -v c="$F_QUADROS" -v d="$F_WALL" -v e="$N_RSS" -v f="$F_RSS" \
  'BEGIN{printf "ratio nodi/ffmpeg with encoder: fps %.2f, peak memory %.2f\n", (a/b)/(c/d), e/f}'
awk -v a="$N0_FPS" -v c="$F_QUADROS" -v d="$F0_WALL" -v e="$N0_RSS" -v f="$F0_RSS" \
  'BEGIN{printf "ratio nodi/ffmpeg without encoder: fps %.2f, peak memory %.2f\n", a/(c/d), e/f}'
