# Sourced by the comparison scripts: the busy scene they record, and how
# many different frames it really shows.
#
# ffplay at 1920x1080 shows only about 50 of 60 frames a second here, which
# made every recorder that captures on change look as if it dropped frames;
# ffmpeg's own SDL output with the GL renderer keeps up (about 59.5/s).

# Starts the scene at FPS frames a second, full screen; its pid in CENA_PID.
iniciar_cena() {
  SDL_RENDER_DRIVER=opengl ffmpeg -hide_banner -loglevel quiet -nostdin -re \
    -f lavfi -i "testsrc2=s=1920x1080:r=$1" -pix_fmt bgra \
    -f sdl2 -window_fullscreen 1 -window_borderless 1 cena &
  CENA_PID=$!
}

# Prints the different frames per second a FPS grab sees over SECONDS.
medir_cena() {
  local md5
  md5="$(mktemp)"
  ffmpeg -nostdin -loglevel error -y -f x11grab -framerate "$1" -video_size 1920x1080 -draw_mouse 0 \
    -i "$DISPLAY" -t "$2" -f framemd5 "$md5"
  echo "$(grep -v '^#' "$md5" | awk -F, '{print $6}' | uniq | wc -l) / $2" | bc -l | cut -c1-5
  rm -f "$md5"
}
