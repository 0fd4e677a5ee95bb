// Saving the settings: the file through its twin, the record and globals only
// after a good write, the audio monitors only when idle, concurrent saves.
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "captura/codificador.h"
#include "gravacao/config_salvar.h"
#include "gravacao/estado.h"
#include "gravacao/sessao_sintetica.h"
#include "json/json.h"
#include "base/idioma.h"
#include "apoio.h"

namespace fs = std::filesystem;
using namespace nodi;

namespace {


// Each test gets its own temporary folder, a synthetic engine with no monitors and a state whose
// data folder is raiz/dados. The fixture itself creates only raiz.
class SalvarConfig : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string and modelo
    // holds the real path afterwards.
    std::string modelo = (fs::temp_directory_path() / "nodi-salvar-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
    motor = std::make_shared<MotorSintetico>(std::vector<InfoMonitor>{});
    estado = std::make_shared<Estado>((raiz / "dados").string(), "Nodi", Config{}, motor);
    // Both globals outlive a test, so they go back to 0 here. Otherwise a value stored by an
    // earlier save could satisfy a later expectation.
    IDIOMA_UI = 0;
    CODIFICADOR_SOFTWARE = 0;
  }
  void TearDown() override { fs::remove_all(raiz); }

  fs::path arquivo() const { return raiz / "dados" / "config.json"; }

  fs::path raiz;
  std::shared_ptr<MotorSintetico> motor;
  std::shared_ptr<Estado> estado;
};

TEST_F(SalvarConfig, GravaOArquivoBonitoEAtualizaRegistroEGlobais) {
  Config c;
  c.codificador = "software";
  c.idioma = "es";
  // Backslashes and quotes in the path make the text comparison below cover escaping too.
  c.pasta = "C:\\a\\\"b\"";
  ASSERT_TRUE(salvar_config(*estado, c));
  EXPECT_EQ(teste::ler_texto(arquivo()), json::bonito(c));
  EXPECT_EQ(teste::ler_texto(arquivo()).back(), '}');  // no line feed after the brace
  EXPECT_FALSE(fs::exists(raiz / "dados" / "config.json.tmp"));
  EXPECT_EQ(estado->config.copia(), c);
  EXPECT_EQ(CODIFICADOR_SOFTWARE.load(), 1);
  EXPECT_EQ(IDIOMA_UI.load(), 2);
  // The second save moves both globals again, the encoder from 1 to 0 and the language from 2 to
  // 1, so neither can be a leftover of the first.
  c.codificador = "Software";  // case matters
  c.idioma = "en";
  ASSERT_TRUE(salvar_config(*estado, c));
  EXPECT_EQ(CODIFICADOR_SOFTWARE.load(), 0);
  EXPECT_EQ(IDIOMA_UI.load(), 1);
}

TEST_F(SalvarConfig, EscritaRecusadaNaoMudaNada) {
  Config velho;
  velho.fps = 30;
  ASSERT_TRUE(salvar_config(*estado, velho));
  const std::string antes = teste::ler_texto(arquivo());
  // The default language setting follows the environment, so the value after the first save is
  // remembered instead of expecting a fixed number.
  const auto idioma = IDIOMA_UI.load();
  fs::create_directory(raiz / "dados" / "config.json.tmp");  // the twin cannot be written
  Config novo;
  novo.fps = 120;
  novo.idioma = "pt-BR";
  auto r = salvar_config(*estado, novo);
  ASSERT_FALSE(r);
  // Opening a folder for writing fails with EISDIR, and that system text must reach the caller
  // unchanged.
  EXPECT_EQ(r.error().texto(), erro_os(EISDIR));
  EXPECT_EQ(teste::ler_texto(arquivo()), antes);
  EXPECT_EQ(estado->config.copia(), velho);
  EXPECT_EQ(IDIOMA_UI.load(), idioma);
}

// The counter aberturas shows how often the monitors were opened. It must rise only for a changed
// audio entry, in the idle phase, with no session stored.
TEST_F(SalvarConfig, MonitoresSoQuandoOciosoSemSessaoEComMudanca) {
  Config c;
  ASSERT_TRUE(salvar_config(*estado, c));  // same audio entries
  EXPECT_EQ(motor->aberturas.load(), 0);
  c.sistema.ativo = false;
  ASSERT_TRUE(salvar_config(*estado, c));
  EXPECT_EQ(motor->aberturas.load(), 1);

  // Being prepared ("contagem", no session yet) or finished ("salvando",
  // session taken): the captures have armed writers.
  for (Fase f : {Fase::contagem, Fase::salvando}) {
    *estado->fase.travar() = f;
    // Switches the device between none and "x" so that both passes carry a real change. With equal
    // entries, a steady count would prove nothing about the phase.
    c.microfone.dispositivo = c.microfone.dispositivo ? std::nullopt : std::optional<std::string>("x");
    ASSERT_TRUE(salvar_config(*estado, c));
    EXPECT_EQ(motor->aberturas.load(), 1);
  }
  *estado->fase.travar() = Fase::ocioso;
  *estado->sessao_gravacao.travar() = std::make_unique<SessaoSintetica>(AlvoSintetico{});
  // The system entry was switched off above, so this is a change again. The phase is idle now, and
  // only the stored session holds the monitors back.
  c.sistema.ativo = true;
  ASSERT_TRUE(salvar_config(*estado, c));
  EXPECT_EQ(motor->aberturas.load(), 1);
  EXPECT_EQ(estado->config.copia(), c);  // the file and record still change
}

TEST(EntradasAudio, Diferem) {
  EntradaAudio a, b;
  EXPECT_FALSE(entradas_diferem(a, b));
  b.ativo = false;
  EXPECT_TRUE(entradas_diferem(a, b));
  b = a;
  // No device against a named one counts as a difference, and names are compared exactly, so "x"
  // and "X" differ further down.
  b.dispositivo = "x";
  EXPECT_TRUE(entradas_diferem(a, b));
  a.dispositivo = "x";
  EXPECT_FALSE(entradas_diferem(a, b));
  a.dispositivo = "X";
  EXPECT_TRUE(entradas_diferem(a, b));
}

// The second save's work running before the first's: the first, older
// than what the file holds, changes nothing, the monitors included.
TEST_F(SalvarConfig, SalvamentoAntigoQueChegaDepoisNaoDesfazONovo) {
  Config primeiro, segundo;
  primeiro.fps = 30;
  primeiro.sistema.dispositivo = "a";
  segundo.fps = 60;
  segundo.sistema.dispositivo = "b";
  // The last argument orders the saves: 2 is newer than 1 although it runs first. The older one
  // still reports success, because being overtaken is not an error.
  ASSERT_TRUE(salvar_config(*estado, segundo, 2));
  ASSERT_TRUE(salvar_config(*estado, primeiro, 1));
  auto lido = json::de_texto<Config>(teste::ler_texto(arquivo()));
  ASSERT_TRUE(lido);
  EXPECT_EQ(*lido, segundo);
  EXPECT_EQ(estado->config.copia(), segundo);
  // One opening comes from device "b". A second would mean the old save had reopened the monitors
  // with "a".
  EXPECT_EQ(motor->aberturas.load(), 1);
  auto monitores = estado->monitores_audio.travar();
  auto* m = dynamic_cast<MonitoresSinteticos*>(monitores->get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sistema.dispositivo.value_or(""), "b");
}

TEST_F(SalvarConfig, VinteSalvamentosConcorrentes) {
  std::vector<std::thread> ts;
  for (std::uint32_t i = 0; i < 20; ++i)
    ts.emplace_back([this, i] {
      Config c;
      // The values 1000 to 1019 tell the saves apart, and the alternating system entry makes them
      // compete over the monitors as well.
      c.fps = 1000 + i;
      c.sistema.ativo = i % 2 == 0;
      ASSERT_TRUE(salvar_config(*estado, c));
    });
  // A reader alongside, as config_ler would.
  ts.emplace_back([this] {
    for (int k = 0; k < 50; ++k) (void)estado->config.copia();
  });
  for (auto& t : ts) t.join();
  const Config final_ = estado->config.copia();
  auto doarquivo = json::de_texto<Config>(teste::ler_texto(arquivo()));
  ASSERT_TRUE(doarquivo);
  // Any of the twenty may finish last, so no particular value is expected, only that file and
  // record hold the same save.
  EXPECT_EQ(*doarquivo, final_);
  EXPECT_GE(final_.fps, 1000u);
  EXPECT_FALSE(fs::exists(raiz / "dados" / "config.json.tmp"));
}

}  // namespace

namespace {

// The setting's exact codes win; anything else follows the system (here the
// environment's language), whatever that system is.
TEST(ResolverIdioma, Tabela) {
  struct Caso {
    const char* idioma;
    const char* lang;
    std::uint8_t esperado;
  };
  // A near miss is not a code: "pt" under es_ES follows the environment and gives 2, and "EN"
  // under pt_PT gives 0. A system language outside the three, such as de_DE, gives 1, English.
  const Caso casos[] = {
      {"pt-BR", "de_DE.UTF-8", 0}, {"en", "pt_BR.UTF-8", 1},      {"es", "de_DE.UTF-8", 2},
      {"pt-br", "de_DE.UTF-8", 1}, {"pt", "es_ES.UTF-8", 2},      {"EN", "pt_PT.UTF-8", 0},
      {"fr", "es_MX.UTF-8", 2},    {"sistema", "pt_BR.UTF-8", 0}, {"sistema", "de_DE.UTF-8", 1},
      {"", "es_ES.UTF-8", 2},      {"xx", "de_DE.UTF-8", 1},
  };
  // These variables take precedence over LANG, so a value set on the machine would decide the
  // result instead of the table.
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(v);
  for (const auto& c : casos) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(resolver_idioma(c.idioma), c.esperado) << c.idioma << " on " << c.lang;
  }
}

}  // namespace
