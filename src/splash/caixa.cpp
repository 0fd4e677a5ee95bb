/*
 * A mailbox that lets other threads wake the splash loop. Posts merge into a set of bits, and an
 * eventfd makes the loop's descriptor readable. Each opening gets a new number, so posts to an
 * older handle are refused.
 */
#include "splash/caixa.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "splash/splash.h"

namespace nodi {

namespace {

// One splash per process: one mailbox for its whole life. Its descriptor is
// never closed, so a late post can never write into someone else's file.
struct Caixa {
  int evento = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atomic<std::uint64_t> aberta{0};
  std::atomic<std::uint64_t> proxima{1};
  std::atomic<std::uint32_t> pendentes{0};
};

Caixa& caixa() {
  static Caixa* c = new Caixa;
  return *c;
}

void drenar(int fd) {
  std::uint64_t v;
  while (read(fd, &v, sizeof v) == sizeof v) {
  }
}

}  // namespace

std::uint64_t abrir_caixa() {
  Caixa& c = caixa();
  const std::uint64_t h = c.proxima.fetch_add(1);
  c.pendentes.store(0);
  drenar(c.evento);
  c.aberta.store(h);
  return h;
}

void fechar_caixa(std::uint64_t janela) {
  std::uint64_t esperado = janela;
  // Closes only if this handle is still the open one, so a late call can't shut a newer mailbox.
  caixa().aberta.compare_exchange_strong(esperado, 0);
}

bool postar_splash(std::uint64_t janela, MensagemSplash mensagem) {
  Caixa& c = caixa();
  if (janela == 0 || c.aberta.load() != janela || c.evento < 0) return false;
  // Bits go in before the wake-up, so the awakened reader finds them.
  c.pendentes.fetch_or(mensagem);
  const std::uint64_t um = 1;
  return write(c.evento, &um, sizeof um) == sizeof um;
}

std::uint32_t retirar_mensagens() {
  Caixa& c = caixa();
  // Drained before the bits are taken: a post in between causes a spare wake-up, not a lost
  // message.
  drenar(c.evento);
  return c.pendentes.exchange(0);
}

int descritor_caixa() {
  return caixa().evento;
}

void publicar_janela_splash(std::uint64_t janela) {
  JANELA_SPLASH.store(janela);
  if (SPLASH_FECHANDO.load()) {
    if (const std::uint64_t tomada = JANELA_SPLASH.exchange(0)) postar_splash(tomada, MENSAGEM_FECHAR);
  }
}

}  // namespace nodi
