// The webcam preview's start and stop over the synthetic camera, with the
// interleavings of quick switching forced: each request's work runs in an
// order other than the one it was sent in.
#include "gravacao/previa_webcam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gravacao/estado.h"
#include "plataforma/webcam_sintetico.h"

namespace nodi {
namespace {

using namespace std::chrono_literals;
using Relogio = std::chrono::steady_clock;

// One page's channel: counts the frames that reach it.
struct Canal {
  std::atomic<int> quadros{0};
  EnviarPrevia enviar() {
    return [this](std::span<const std::uint8_t>) {
      quadros.fetch_add(1);
      return true;
    };
  }
  // Whether frames keep coming (a generous bound, not a rate).
  bool recebe() {
    const int antes = quadros.load();
    for (auto fim = Relogio::now() + 10s; Relogio::now() < fim; std::this_thread::sleep_for(10ms))
      if (quadros.load() > antes) return true;
    return false;
  }
};

bool esperar(const std::function<bool()>& pronto) {
  for (auto fim = Relogio::now() + 10s; Relogio::now() < fim; std::this_thread::sleep_for(5ms))
    if (pronto()) return true;
  return false;
}

// The channels outlive the state, whose end stops the capture that feeds them.
struct Bancada {
  Canal primeiro, segundo;
  std::shared_ptr<plataforma::ContagemWebcamSintetica> contagem =
      std::make_shared<plataforma::ContagemWebcamSintetica>();
  std::shared_ptr<plataforma::ProvedorVideo> provedor = plataforma::provedor_video_sintetico({}, contagem);
  Estado estado;

  Resultado<std::string> ligar(std::uint64_t ordem, Canal& c) {
    return ligar_previa_webcam(estado, ordem, std::nullopt, c.enviar(), provedor);
  }
  bool capturando() { return static_cast<bool>(*estado.captura_webcam.travar()); }
};

TEST(PreviaWebcam, PararQueRodaDepoisDeUmLigarMaisNovoNaoOApaga) {
  Bancada b;
  ASSERT_EQ(b.ligar(2, b.segundo), "sintetica:0");
  desligar_previa_webcam(b.estado, 1);
  EXPECT_TRUE(b.capturando());
  EXPECT_TRUE(b.estado.previa_ativa.load());
  EXPECT_TRUE(b.segundo.recebe());
}

TEST(PreviaWebcam, LigarQueRodaDepoisDeUmPararMaisNovoNaoAbre) {
  Bancada b;
  desligar_previa_webcam(b.estado, 2);
  auto r = b.ligar(1, b.primeiro);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), texto_previa_substituida());
  EXPECT_FALSE(b.capturando());
  EXPECT_FALSE(b.estado.previa_ativa.load());
  EXPECT_EQ(b.contagem->abertas.load(), 0);
}

// A stop has taken the sink out and waits for the session lock (held here,
// as a recording's step would) when the next start runs to its end.
TEST(PreviaWebcam, LigarNoMeioDeUmPararNaoEApagado) {
  Bancada b;
  ASSERT_TRUE(b.ligar(1, b.primeiro));
  std::thread parar;
  {
    auto sessao = b.estado.sessao_gravacao.travar();
    parar = std::thread([&] { desligar_previa_webcam(b.estado, 2); });
    ASSERT_TRUE(esperar([&] { return !b.estado.previa_ativa.load(); }));
    std::this_thread::sleep_for(50ms);  // on to the session lock
    std::thread ligar([&] { EXPECT_EQ(b.ligar(3, b.segundo), "sintetica:0"); });
    ligar.join();
  }
  parar.join();
  EXPECT_TRUE(b.capturando());
  EXPECT_TRUE(b.estado.previa_ativa.load());
  EXPECT_TRUE(b.segundo.recebe());
  EXPECT_EQ(b.contagem->abertas.load(), 1);
}

}  // namespace
}  // namespace nodi
