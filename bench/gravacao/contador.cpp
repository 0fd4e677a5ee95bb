// contador: an X client that shows its own frame number at exact 1/FPS
// times, as a row of blocks a decoder can read back from a recording.
//
// The row is BITS data blocks (the number, most significant first) followed
// by the same bits inverted, each block LADO x LADO pixels, white for 1 and
// black for 0; a frame whose two halves disagree was caught half drawn.
// Frame n is drawn at start + n/FPS (absolute sleeps, so lateness never
// accumulates); when the client wakes too late for a frame it skips to the
// current one and counts the skipped numbers, which is the scene's own
// delivery. The window is override-redirect, so it stays above a full-screen
// scene. Each frame is one PutImage request: a grab never sees half of one.
//
// usage: contador X Y FPS SECONDS REPORT_FILE
// The report holds "desenhados N" and "pulados N" when it ends, then one
// line "valor N T" per frame drawn: the number and the monotonic time in
// nanoseconds at which the server had it (after XSync).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr int BITS = 16;
constexpr int LADO = 40;
constexpr int LARGURA = 2 * BITS * LADO;

std::int64_t agora_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void dormir_ate(std::int64_t ns) {
  timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

void pintar(std::vector<std::uint32_t>& px, unsigned valor) {
  for (int b = 0; b < 2 * BITS; ++b) {
    const int bit = b < BITS ? BITS - 1 - b : 2 * BITS - 1 - b;
    const bool um = ((valor >> bit) & 1u) != (b >= BITS);
    const std::uint32_t cor = um ? 0xffffffffu : 0xff000000u;
    for (int y = 0; y < LADO; ++y)
      for (int x = 0; x < LADO; ++x) px[std::size_t(y) * LARGURA + std::size_t(b * LADO + x)] = cor;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s X Y FPS SECONDS REPORT_FILE\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int fps = std::atoi(argv[3]);
  const double segundos = std::atof(argv[4]);
  Display* d = XOpenDisplay(nullptr);
  if (!d || fps <= 0) return 1;
  const int tela = DefaultScreen(d);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = BlackPixel(d, tela);
  const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, LARGURA, LADO, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, w);
  const GC gc = XCreateGC(d, w, 0, nullptr);
  std::vector<std::uint32_t> px(std::size_t(LARGURA) * LADO);
  XImage* img = XCreateImage(d, DefaultVisual(d, tela), unsigned(DefaultDepth(d, tela)), ZPixmap, 0,
                             reinterpret_cast<char*>(px.data()), LARGURA, LADO, 32, LARGURA * 4);
  XSync(d, False);

  const std::int64_t periodo = 1'000'000'000 / fps;
  const std::int64_t total = std::int64_t(segundos * fps);
  const std::int64_t inicio = agora_ns() + periodo;
  std::int64_t desenhados = 0, pulados = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> valores;
  valores.reserve(std::size_t(total));
  for (std::int64_t n = 0; n < total;) {
    dormir_ate(inicio + n * periodo);
    pintar(px, unsigned(n % (1 << BITS)));
    XPutImage(d, w, gc, img, 0, 0, 0, 0, LARGURA, LADO);
    XSync(d, False);
    valores.emplace_back(n, agora_ns());
    ++desenhados;
    // Late for the next one: go on with the frame of now.
    const std::int64_t atual = (agora_ns() - inicio) / periodo;
    const std::int64_t proximo = atual > n ? atual : n + 1;
    pulados += proximo - n - 1;
    n = proximo;
  }
  if (FILE* f = std::fopen(argv[5], "w")) {
    std::fprintf(f, "desenhados %lld\npulados %lld\n", static_cast<long long>(desenhados),
                 static_cast<long long>(pulados));
    for (const auto& [v, t] : valores)
      std::fprintf(f, "valor %lld %lld\n", static_cast<long long>(v), static_cast<long long>(t));
    std::fclose(f);
  }
  img->data = nullptr;
  XDestroyImage(img);
  XCloseDisplay(d);
  return 0;
}
