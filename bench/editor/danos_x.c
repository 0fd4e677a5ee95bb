// Counts the updates that reach an X window: XDamage on it for a while,
// damage bursts closer than 4 ms counted as one update (one frame drawn in
// several requests). With a rectangle, only damage touching it counts.
//
//   danos_x WINDOW SECONDS [X Y W H]     prints {"atualizacoes":N,"retangulos":M,"segundos":S}
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static double agora(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 7) {
    fprintf(stderr, "usage: danos_x WINDOW SECONDS [X Y W H]\n");
    return 2;
  }
  Window janela = (Window)strtoul(argv[1], NULL, 0);
  double segundos = atof(argv[2]);
  int filtro = argc == 7;
  int fx = filtro ? atoi(argv[3]) : 0, fy = filtro ? atoi(argv[4]) : 0;
  int fw = filtro ? atoi(argv[5]) : 0, fh = filtro ? atoi(argv[6]) : 0;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "danos_x: no display\n");
    return 1;
  }
  int evento, erro;
  if (!XDamageQueryExtension(d, &evento, &erro)) {
    fprintf(stderr, "danos_x: no DAMAGE extension\n");
    return 1;
  }
  XDamageCreate(d, janela, XDamageReportRawRectangles);
  XSync(d, False);
  long atualizacoes = 0, retangulos = 0;
  Time ultimo = 0;
  int primeiro = 1;
  double fim = agora() + segundos;
  int fd = ConnectionNumber(d);
  for (;;) {
    double resta = fim - agora();
    if (resta <= 0) break;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != evento + XDamageNotify) continue;
      XDamageNotifyEvent* n = (XDamageNotifyEvent*)&e;
      XRectangle a = n->area;
      if (filtro && (a.x >= fx + fw || a.y >= fy + fh || a.x + a.width <= fx || a.y + a.height <= fy)) continue;
      retangulos++;
      if (primeiro || n->timestamp - ultimo >= 4) atualizacoes++;
      primeiro = 0;
      ultimo = n->timestamp;
    }
    fd_set s;
    FD_ZERO(&s);
    FD_SET(fd, &s);
    struct timeval t = {0, 20000};
    select(fd + 1, &s, NULL, NULL, &t);
  }
  printf("{\"atualizacoes\":%ld,\"retangulos\":%ld,\"segundos\":%g}\n", atualizacoes, retangulos, segundos);
  XCloseDisplay(d);
  return 0;
}
