// The main window's start geometry and the exact inner size, against a
// stand-in window whose window system may round the sizes it is asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "app/janela_principal.h"
#include "plataforma/shell.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using plataforma::Tamanho;

class JanelaFalsa final : public plataforma::Janela {
public:
  // What the window system makes of a requested inner size.
  std::function<Tamanho(Tamanho)> sistema = [](Tamanho t) { return t; };
  std::optional<plataforma::Monitor> monitor;
  Tamanho moldura{0, 0};  // outer minus inner
  int pedidos = 0;
  Tamanho interno{800, 600};
  std::optional<Tamanho> minimo;
  // Called at each size request (to look at the state the caller is in).
  std::function<void()> ao_pedir;

  const std::string& rotulo() const override { return rotulo_; }
  std::optional<bool> visivel() const override { return false; }
  std::optional<bool> maximizada() const override { return false; }
  std::optional<bool> minimizada() const override { return false; }
  std::optional<plataforma::Posicao> posicao_externa() const override { return plataforma::Posicao{0, 0}; }
  std::optional<Tamanho> tamanho_interno() const override { return interno; }
  std::optional<Tamanho> tamanho_externo() const override {
    return Tamanho{interno.largura + moldura.largura, interno.altura + moldura.altura};
  }
  std::optional<plataforma::Monitor> monitor_atual() const override { return monitor; }
  std::optional<plataforma::Monitor> monitor_primario() const override { return monitor; }
  void definir_tamanho_interno(Tamanho t) override {
    ++pedidos;
    if (ao_pedir) ao_pedir();
    interno = sistema(t);
  }
  void definir_tamanho_minimo(Tamanho t) override { minimo = t; }
  void definir_posicao(plataforma::Posicao) override {}
  void mostrar() override {}
  void esconder() override {}
  void maximizar() override {}
  void desmaximizar() override {}
  void desminimizar() override {}
  void focar() override {}
  void habilitar(bool) override {}
  bool habilitada() const override { return true; }
  void fechar() override {}
  std::uint64_t xid() const override { return 0; }
  std::string titulo_pagina() const override { return {}; }
  std::string uri_pagina() const override { return {}; }

private:
  std::string rotulo_ = "main";
};

plataforma::Monitor monitor(unsigned w, unsigned h, double escala) {
  plataforma::Monitor m;
  m.area = {0, 0, w, h};
  m.area_trabalho = m.area;
  m.escala = escala;
  return m;
}

class Geometria : public ::testing::Test {
protected:
  void SetUp() override {
    dados = fs::temp_directory_path() / ("nodi-geometria-" + std::to_string(::getpid()));
    fs::remove_all(dados);
    fs::create_directories(dados / "com.kel.nodi");
    setenv("APPDATA", dados.c_str(), 1);
    INICIAR_MAXIMIZADA = 0;
  }
  void TearDown() override {
    fs::remove_all(dados);
    INICIAR_MAXIMIZADA = 0;
  }
  void salvar(const std::string& texto) { std::ofstream(dados / "com.kel.nodi" / "janela.json") << texto; }
  fs::path dados;
};

std::string texto(Tamanho t) {
  return std::to_string(t.largura) + "x" + std::to_string(t.altura);
}

TEST_F(Geometria, TamanhoInicial) {
  struct Caso {
    const char* nome;
    plataforma::Monitor m;
    std::optional<std::string> janela_json;
    const char* interno;
    const char* minimo;
  };
  const Caso casos[] = {
      {"1080p, nothing saved", monitor(1920, 1080, 1.0), std::nullopt, "1184x832", "1039x685"},
      // Logical 1280x720: 1177.6 x 662.4 logical, rounded after scaling.
      {"scale 1.5", monitor(1920, 1080, 1.5), std::nullopt, "1766x994", "1034x670"},
      {"saved size kept", monitor(1920, 1080, 1.0), "[10,20,1300,900,false]", "1300x900", "1039x685"},
      {"saved too small: the minimum", monitor(1920, 1080, 1.0), "[0,0,100,100,false]", "1024x640",
       "1039x685"},
      {"saved too large: the monitor", monitor(1920, 1080, 1.0), "[0,0,100000,100000,false]", "1920x1080",
       "1039x685"},
      {"scale 1.5, physical minimum", monitor(1920, 1080, 1.5), "[0,0,100,100,false]", "1536x960",
       "1034x670"},
      // Smaller than 1024x640 logical: the monitor is the minimum.
      {"small monitor", monitor(800, 600, 1.0), std::nullopt, "800x600", "815x645"},
      {"small monitor, saved", monitor(800, 600, 1.0), "[0,0,1300,900,false]", "800x600", "815x645"},
      {"rejected file counts as absent", monitor(1920, 1080, 1.0), "[1,2,1300.5,900,false]", "1184x832",
       "1039x685"},
  };
  for (const auto& c : casos) {
    fs::remove(dados / "com.kel.nodi" / "janela.json");
    if (c.janela_json) salvar(*c.janela_json);
    JanelaFalsa j;
    j.monitor = c.m;
    j.moldura = {15, 45};  // at scale 1.5: 10 x 30 logical
    aplicar_geometria_inicial(j);
    EXPECT_EQ(texto(j.interno), c.interno) << c.nome;
    ASSERT_TRUE(j.minimo) << c.nome;
    EXPECT_EQ(texto(*j.minimo), c.minimo) << c.nome;
    EXPECT_EQ(INICIAR_MAXIMIZADA.load(), 0) << c.nome;
  }
}

TEST_F(Geometria, MaximizadaMarcadaAntesDoPrimeiroPedido) {
  salvar("[10,20,1300,900,true]");
  JanelaFalsa j;
  j.monitor = monitor(1920, 1080, 1.0);
  // Sizing turns the main loop, where the page may already report ready:
  // the flag must be there by then.
  std::optional<std::uint8_t> visto;
  j.ao_pedir = [&] {
    if (!visto) visto = INICIAR_MAXIMIZADA.load();
  };
  aplicar_geometria_inicial(j);
  EXPECT_EQ(visto, 1);
  EXPECT_EQ(texto(j.interno), "1300x900");  // its normal size
  EXPECT_EQ(INICIAR_MAXIMIZADA.load(), 1);
}

TEST(TamanhoInterno, NumeroDePedidos) {
  struct Caso {
    const char* nome;
    std::function<Tamanho(Tamanho)> sistema;
    int pedidos;
    const char* final;
  };
  const Caso casos[] = {
      {"exact at once", [](Tamanho t) { return t; }, 1, "1000x700"},
      // The window system takes 10 x 20 off: the second request makes up for it.
      {"off by a fixed amount",
       [](Tamanho t) {
         return Tamanho{t.largura - 10, t.altura - 20};
       },
       2, "1000x700"},
      // Rounds to even sizes: never more than three requests, even unmet.
      {"never exact",
       [](Tamanho t) {
         return Tamanho{t.largura | 1, t.altura | 1};
       },
       3, "1001x701"},
  };
  for (const auto& c : casos) {
    JanelaFalsa j;
    j.sistema = c.sistema;
    definir_tamanho_interno(j, 1000, 700);
    EXPECT_EQ(j.pedidos, c.pedidos) << c.nome;
    EXPECT_EQ(texto(j.interno), c.final) << c.nome;
  }
}

}  // namespace
}  // namespace nodi
