#!/bin/sh
# A full edit of a 20 s 1080p60 recording exported to MP4 1080p60 through
# nodi-exportar, for a full-motion recording and a screen-like one (a still
# picture with a window of motion moving across it), beside the export's
# encoder alone on the export's own frames (quadros_projeto writes them raw
# first, codificar_bruto encodes them with the export's set-up) and the
# ffmpeg filter graph that
# composes the same kind of frame on the same sources: a gradient
# background with a shadow (made once as a picture), padding 96, radius 24,
# a 1.8x zoom from 4 s to 14 s, a cursor, a circular webcam bubble, a cut
# (15-16 s) and a 2x speed (10-12 s), and the music ducked under the voice
# (sidechaincompress + amix + loudnorm on the peer's side). Both run with
# and without encoding (ours without: bench/exportacao/quadros_projeto);
# the full-motion edit runs again with one blur area. Prints fps and peak
# memory of each, their ratios, and the SSIM of each encoded output against a
# lossless render of the same frames (ours: nodi-exportar --quadro PNGs at
# the source instants of sampled output frames; the peer's: its graph
# written to PNG at those frames), with the machine's load before and
# after. Needs the release build (cmake --preset release).
# Usage: bench/exportacao/comparar_exportacao.sh [BUILD_DIR]
set -eu
RAIZ="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${1:-$RAIZ/build/release}"
EXPORTAR="$BUILD/ferramentas/nodi-exportar/nodi-exportar"
SEM_CODIFICADOR="$BUILD/bench/exportacao/quadros_projeto"
SOZINHO="$BUILD/bench/exportacao/codificar_bruto"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
CARGA_ANTES=$(cut -d' ' -f1-3 /proc/loadavg)
M="$T/midia"
mkdir -p "$M"

ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=s=1920x1080:r=60:d=20" -c:v libx264 -preset veryfast -bf 0 -g 60 \
  -pix_fmt yuv420p -movflags +frag_keyframe+empty_moov+default_base_moof "$M/tela.mp4"
ffmpeg -v error -nostdin -y -filter_complex \
  "smptehdbars=s=1920x1080:r=60:d=20[f];testsrc2=s=480x270:r=60:d=20[j];[f][j]overlay=x='200+40*t':y='150+20*t'" \
  -c:v libx264 -preset veryfast -bf 0 -g 60 -pix_fmt yuv420p -movflags +frag_keyframe+empty_moov+default_base_moof \
  "$M/tela_janela.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=s=640x480:r=30:d=20" -c:v libx264 -preset veryfast -bf 0 -g 30 \
  -pix_fmt yuv420p "$M/webcam.mp4"
ffmpeg -v error -nostdin -y -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.3:d=20" -ac 2 -c:a pcm_s16le "$M/sistema.wav"
# A voice that speaks for a second and pauses for a second, so the music
# ducks and comes back.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=f=220:r=48000:d=20,volume='lt(mod(t,2),1)':eval=frame" -ac 1 \
  -c:a pcm_s16le "$M/microfone.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=f=440:r=48000:d=20" -ac 2 -c:a pcm_s16le "$M/musica.wav"

projeto() { # FOLDER ANNOTATIONS [SCREEN]: the edit's project, its media hard-linked from $M
  # (a symbolic link out of the project is refused as a name leading out of it)
  mkdir -p "$1/midia"
  ln "$M"/* "$1/midia/"
  cat > "$1/projeto.json" <<J
{"versao":1,"nome":"bench","criado":"2026-01-01T00:00:00","gravacoes":[{"id":"g","alvo":{"tipo":"monitor","id":0,"nome":"m"},"duracao":20.0,
"tela":{"arquivo":"midia/${3:-tela}.mp4","largura":1920,"altura":1080,"fps":60,"quadros":1200,"caminho":"software"},
"sistema":{"arquivo":"midia/sistema.wav","dispositivo":"s","canais":2,"taxa":48000},
"microfone":{"arquivo":"midia/microfone.wav","dispositivo":"m","canais":1,"taxa":48000},"cursor":null,
"webcam":{"arquivo":"midia/webcam.mp4","dispositivo":"w","largura":640,"altura":480,"fps":30,"quadros":600}}],
"edicao":{"cortes":[[15,16]],"velocidades":[{"inicio":10,"fim":12,"fator":2}],"zooms":[{"inicio":4,"fim":14,"escala":1.8}],
"anotacoes":[$2],"webcam":{"forma":"circulo","posicao":"inf-dir","tamanho":0.22},
"musica":{"arquivo":"midia/musica.wav","nome":"m","duracao":20.0,"volume":0.3,"abafar":true,"repetir":true},
"visual":{"fundo":{"tipo":"gradiente","de":"#4f46e5","ate":"#ec4899","angulo":135},"padding":96,"raio":24,"sombra":0.6}}}
J
}
projeto "$T/edicao" ''
projeto "$T/blur" '{"tipo":"blur","inicio":0,"fim":20,"x":0.3,"y":0.3,"w":0.3,"h":0.3}'
projeto "$T/janela" '' tela_janela

medir() { # COMMAND...: wall seconds and peak kB on one line; the output in $T/saida
  /usr/bin/time -f "%e %M" -o "$T/tempo" "$@" > "$T/saida" 2>&1 || { cat "$T/saida"; exit 1; }
  cat "$T/tempo"
}

# Output frames sampled for SSIM, and the source instant each shows under
# the edit (pieces 0-10 at 1x, 10-12 at 2x, 12-15 and 16-20 at 1x).
AMOSTRAS="90 300 480 630 750 900 1050"
origem() { # OUTPUT_FRAME: source seconds
  awk -v n="$1" 'BEGIN{t=n/60; if (t<10) s=t; else if (t<11) s=10+2*(t-10); else if (t<14) s=t+1; else s=t+2;
    printf "%.9f", s}'
}
ssim_medio() { # VIDEO REFERENCE_PREFIX: the mean SSIM of the sampled frames
  soma=0
  for n in $AMOSTRAS; do
    ffmpeg -v error -nostdin -y -i "$1" -vf "select=eq(n\,$n)" -frames:v 1 "$T/q.png"
    s=$(ffmpeg -nostdin -i "$T/q.png" -i "$2$n.png" \
      -lavfi "[0:v]format=yuv444p[a];[1:v]format=yuv444p[b];[a][b]ssim" -f null - 2>&1 |
      sed -n 's/.*All:\([0-9.]*\).*/\1/p')
    soma=$(awk -v a="$soma" -v b="$s" 'BEGIN{print a+b}')
  done
  awk -v a="$soma" -v k="$(echo $AMOSTRAS | wc -w)" 'BEGIN{printf "%.4f", a/k}'
}

nodi() { # PROJECT NAME: export with and without the encoder
  set -- "$1" "$2" $(medir "$EXPORTAR" "$1" --formato mp4 --altura 1080 --fps 60 --qualidade padrao \
    --arquivo "$T/$2.mp4")
  eval "${2}_WALL=$3 ${2}_RSS=$4"
  eval "${2}_QUADROS=$(grep '"concluido"' "$T/saida" | sed 's/.*"total":\([0-9]*\).*/\1/')"
  set -- "$1" "$2" $(medir "$SEM_CODIFICADOR" "$1" 1080 60)
  eval "${2}0_RSS=$4"
  eval "${2}0_QUADROS=$(tail -n 1 "$T/saida" | cut -d' ' -f1) ${2}0_WALL=$(tail -n 1 "$T/saida" | cut -d' ' -f2)"
}
sozinho() { # PROJECT NAME: the export's frames written raw, then the encoder alone on them
  "$SEM_CODIFICADOR" "$1" 1080 60 "$T/bruto.nv12" > /dev/null
  set -- "$1" "$2" $(medir "$SOZINHO" "$T/bruto.nv12" 1920 1080 60 "$T/$2.mp4")
  eval "${2}_RSS=$4"
  eval "${2}_QUADROS=$(tail -n 1 "$T/saida" | cut -d' ' -f1) ${2}_WALL=$3"
  eval "${2}_ESPERA=$(tail -n 1 "$T/saida" | cut -d' ' -f3)"
  rm -f "$T/bruto.nv12"
}
referencias() { # PROJECT PREFIX: lossless frames of ours at the sampled output frames
  for n in $AMOSTRAS; do
    "$EXPORTAR" "$1" --quadro "$(origem "$n")" --altura 1080 --png "$2$n.png"
  done
}
nodi "$T/edicao" N
sozinho "$T/edicao" X
nodi "$T/janela" J
sozinho "$T/janela" Y
nodi "$T/blur" B
referencias "$T/edicao" "$T/ref_nodi_"
N_SSIM=$(ssim_medio "$T/N.mp4" "$T/ref_nodi_")
referencias "$T/janela" "$T/ref_janela_"
J_SSIM=$(ssim_medio "$T/J.mp4" "$T/ref_janela_")
X_SSIM=$(ssim_medio "$T/X.mp4" "$T/ref_nodi_")
Y_SSIM=$(ssim_medio "$T/Y.mp4" "$T/ref_janela_")

# The peer's one-time assets and per-frame graph.
cd "$T"
ffmpeg -v error -nostdin -y -f lavfi -i "gradients=s=1920x1080:c0=0x4f46e5:c1=0xec4899:x0=0:y0=0:x1=1920:y1=1080:n=2:speed=0.00001:d=1" -frames:v 1 bg.png
ffmpeg -v error -nostdin -y -f lavfi -i "color=black:s=1578x888:d=1,format=gray,geq=lum='255*lte(hypot(max(0,max(24-X,X-(1578-1-24))),max(0,max(24-Y,Y-(888-1-24)))),24)'" -frames:v 1 mask_round.png
ffmpeg -v error -nostdin -y -f lavfi -i "color=black:s=238x238:d=1,format=gray,geq=lum='255*lte(hypot(X-118.5,Y-118.5),118)'" -frames:v 1 mask_circle.png
ffmpeg -v error -nostdin -y -f lavfi -i "color=white@1:s=24x24:d=1,format=rgba,geq=r=255:g=255:b=255:a='255*lt(X,24-Y)'" -frames:v 1 cursor.png
ffmpeg -v error -nostdin -y -i bg.png -i mask_round.png -filter_complex "[1:v]format=gray,pad=iw+120:ih+120:60:60:black,gblur=sigma=24,lutyuv=y=val*0.5[sh];color=black:s=1698x1008,format=yuva420p[blk];[blk][sh]alphamerge[shadow];[0:v][shadow]overlay=111:48:format=auto" -frames:v 1 bg_shadow.png
# The edit's timeline on each source: frames of the cut dropped, every
# other frame of the 2x piece, then the kept frames in a row; the sound cut
# and sped up to match.
CORTE="select='not(between(t,15,16))*(lt(t,10)+gte(t,12)+not(mod(n,2)))'"
tempo_a() { # INPUT NAME: the input's sound cut and sped up, labelled NAME
  echo "[$1]asplit=4[${2}a][${2}b][${2}c][${2}d]; [${2}a]atrim=0:10,asetpts=PTS-STARTPTS[${2}1];"
  echo "[${2}b]atrim=10:12,asetpts=PTS-STARTPTS,atempo=2[${2}2]; [${2}c]atrim=12:15,asetpts=PTS-STARTPTS[${2}3];"
  echo "[${2}d]atrim=16:20,asetpts=PTS-STARTPTS[${2}4]; [${2}1][${2}2][${2}3][${2}4]concat=n=4:v=0:a=1[${2}];"
}
{
  echo "[0:v]fps=60,$CORTE,setpts=N/(60*TB),format=yuv420p[scr0]; [4:v]format=rgba[cur];"
  echo "[scr0][cur]overlay=x='960+600*sin(t/2)':y='540+300*cos(t/3)':format=auto[scr1];"
  echo "[scr1]zoompan=z='1+0.8*clip((in_time-4)/0.6,0,1)*clip((13-in_time)/0.6,0,1)':x='clip(960+600*sin(in_time/2)-iw/zoom/2,0,iw-iw/zoom)':y='clip(540+300*cos(in_time/3)-ih/zoom/2,0,ih-ih/zoom)':d=1:s=1578x888:fps=60,format=yuva420p[zm];"
  echo "[2:v]format=gray[mr]; [zm][mr]alphamerge[rounded];"
  echo "[1:v]format=yuv420p[bg]; [bg][rounded]overlay=171:96:format=yuv420[comp];"
  echo "[5:v]fps=60,$CORTE,setpts=N/(60*TB),crop=480:480,scale=238:238,hflip,format=yuva420p[cam0]; [3:v]format=gray[mc]; [cam0][mc]alphamerge[cam];"
  echo "[comp][cam]overlay=x=W-238-43:y=H-238-43:format=yuv420:shortest=1[vout];"
  tempo_a 6:a sis
  tempo_a 7:a voz
  echo "[voz]asplit[v1][v2]; [8:a]volume=0.3[mus]; [mus][v1]sidechaincompress=threshold=0.05:ratio=8:attack=20:release=300[duck];"
  echo "[sis][v2][duck]amix=inputs=3:duration=first,loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[aout]"
} > graph.txt
grafo() { # SCREEN PREFIX: the peer's graph on that screen video, with and without encoding, and its SSIM
  ENTRADAS="-i $M/$1.mp4 -loop 1 -framerate 60 -i bg_shadow.png -loop 1 -framerate 60 -i mask_round.png
 -loop 1 -framerate 60 -i mask_circle.png -loop 1 -framerate 60 -i cursor.png -i $M/webcam.mp4
 -i $M/sistema.wav -i $M/microfone.wav -i $M/musica.wav"
  # shellcheck disable=SC2086
  set -- "$1" "$2" $(medir ffmpeg -v error -nostdin -y $ENTRADAS -filter_complex_script graph.txt -map "[vout]" \
    -map "[aout]" -t 18 -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -r 60 -c:a aac -b:a 160k \
    -movflags +faststart "$2.mp4")
  eval "${2}_WALL=$3 ${2}_RSS=$4"
  # shellcheck disable=SC2086
  set -- "$1" "$2" $(medir ffmpeg -v error -nostdin -y $ENTRADAS -filter_complex_script graph.txt -map "[vout]" \
    -map "[aout]" -t 18 -f null -)
  eval "${2}0_WALL=$3 ${2}0_RSS=$4"
  eval "${2}_QUADROS=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$2.mp4")"
  # The peer's lossless frames: its graph rendered without loss, the sampled
  # frames taken from that (a select in the graph itself stalled before its
  # last frame).
  # shellcheck disable=SC2086
  ffmpeg -v error -nostdin -y $ENTRADAS -filter_complex_script graph.txt -map "[vout]" -t 18 \
    -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv444p -r 60 ref_peer.mkv -map "[aout]" -t 18 -f null -
  for n in $AMOSTRAS; do
    ffmpeg -v error -nostdin -y -i ref_peer.mkv -vf "select=eq(n\,$n)" -frames:v 1 "ref_peer_$n.png"
  done
  eval "${2}_SSIM=$(ssim_medio "$T/$2.mp4" "$T/ref_peer_")"
}
grafo tela F
grafo tela_janela G
CARGA_DEPOIS=$(cut -d' ' -f1-3 /proc/loadavg)

linha() { # LABEL FRAMES WALL PEAK_KB [SSIM]
  awk -v l="$1" -v n="$2" -v w="$3" -v r="$4" -v s="${5:--}" \
    'BEGIN{printf "%-26s %6d %7.1f %7.1f %8.0f  %s\n", l, n, w, n/w, r/1024, s}'
}
echo "load (1, 5, 15 min) before: $CARGA_ANTES; after: $CARGA_DEPOIS; $(nproc) cores"
echo "                           frames  wall s     fps  peak MB  SSIM"
echo "full motion"
linha "nodi + encoder" "$N_QUADROS" "$N_WALL" "$N_RSS" "$N_SSIM"
linha "encoder alone" "$X_QUADROS" "$X_WALL" "$X_RSS" "$X_SSIM"
linha "ffmpeg graph + encoder" "$F_QUADROS" "$F_WALL" "$F_RSS" "$F_SSIM"
linha "nodi no encoder" "$N0_QUADROS" "$N0_WALL" "$N0_RSS"
linha "ffmpeg graph no encoder" "$F_QUADROS" "$F0_WALL" "$F0_RSS"
linha "nodi blur + encoder" "$B_QUADROS" "$B_WALL" "$B_RSS"
linha "nodi blur no encoder" "$B0_QUADROS" "$B0_WALL" "$B0_RSS"
echo "screen-like"
linha "nodi + encoder" "$J_QUADROS" "$J_WALL" "$J_RSS" "$J_SSIM"
linha "encoder alone" "$Y_QUADROS" "$Y_WALL" "$Y_RSS" "$Y_SSIM"
linha "ffmpeg graph + encoder" "$G_QUADROS" "$G_WALL" "$G_RSS" "$G_SSIM"
linha "nodi no encoder" "$J0_QUADROS" "$J0_WALL" "$J0_RSS"
linha "ffmpeg graph no encoder" "$G_QUADROS" "$G0_WALL" "$G0_RSS"
echo "the encoder alone waited ${X_ESPERA} s (full motion) and ${Y_ESPERA} s (screen-like) for its raw file"
val() { eval "echo \"\$$1\""; }
razoes() { # LABEL NODI ALONE GRAPH: fps against the encoder alone and the graph, and the peak memory
  awk -v l="$1" -v a="$(val "$2"_QUADROS)" -v b="$(val "$2"_WALL)" -v e="$(val "$2"_RSS)" \
    -v x="$(val "$3"_QUADROS)" -v y="$(val "$3"_WALL)" -v c="$(val "$4"_QUADROS)" -v d="$(val "$4"_WALL)" \
    -v f="$(val "$4"_RSS)" 'BEGIN{printf "%s: nodi %.2fx the encoder alone, %.2fx the ffmpeg graph; peak memory %.2fx the graph\n",
      l, (a/b)/(x/y), (a/b)/(c/d), e/f}'
}
razoes "full motion" N X F
razoes "screen-like" J Y G
awk -v a="$N0_QUADROS" -v b="$N0_WALL" -v c="$F_QUADROS" -v d="$F0_WALL" -v e="$N0_RSS" -v f="$F0_RSS" \
  'BEGIN{printf "full motion, nodi/ffmpeg without encoder: fps %.2f, peak memory %.2f\n", (a/b)/(c/d), e/f}'
awk -v a="$B_QUADROS" -v b="$B_WALL" -v c="$N_QUADROS" -v d="$N_WALL" -v e="$B0_QUADROS" -v f="$B0_WALL" \
  -v g="$N0_QUADROS" -v h="$N0_WALL" \
  'BEGIN{printf "nodi blur/no blur: fps %.2f with encoder, %.2f without\n", (a/b)/(c/d), (e/f)/(g/h)}'
