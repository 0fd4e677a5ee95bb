// The sections of the about window from given facts, the number formats in
// the three languages, and the readers of the system's own text files.
#include <gtest/gtest.h>

#include "json/json.h"
#include "base/idioma.h"
#include "sistema/info_sistema.h"

namespace {

using namespace nodi;
using plataforma::AdaptadorVideo;
using plataforma::MonitorSistema;

// Feeds made-up facts to the builder of the sections and made-up file texts to the parsers, so the
// results do not depend on the machine. The formatters are checked first, then whole section lists
// as compact JSON, which also fixes the order of sections and rows, and last the parsers that turn
// system text into facts. The texts follow the global IDIOMA_UI, which the tests set before each
// call that depends on it.
constexpr std::uint64_t GIB = 1ull << 30;

class InfoSistema : public ::testing::Test {
protected:
  // Runs after a failed assertion too, so a language set in one test does not reach the next.
  void TearDown() override { IDIOMA_UI = 0; }
};

TEST_F(InfoSistema, FormatosNosTresIdiomas) {
  // Below 10 GB one decimal is shown, from 10 GB on none. The choice is made on the unrounded
  // value: 9.96 counts as below and gives "10.0 GB", while 10.4 gives "10 GB".
  struct {
    std::uint64_t bytes;
    const char *en, *pt;
  } gb[] = {
      {16 * GIB, "16 GB", "16 GB"},
      {GIB * 15 / 2, "7.5 GB", "7,5 GB"},
      {static_cast<std::uint64_t>(9.96 * GIB), "10.0 GB", "10,0 GB"},
      {static_cast<std::uint64_t>(10.4 * GIB), "10 GB", "10 GB"},
      {0, "0.0 GB", "0,0 GB"},
  };
  for (const auto& c : gb) {
    IDIOMA_UI = 1;
    EXPECT_EQ(formatar_gb(c.bytes), c.en);
    // 7 is no known language; it must format with a comma like 0 and 2.
    for (unsigned char i : {0, 2, 7}) {
      IDIOMA_UI = i;
      EXPECT_EQ(formatar_gb(c.bytes), c.pt) << int(i);
    }
  }
  IDIOMA_UI = 1;
  EXPECT_EQ(formatar_ghz(3600), "3.60 GHz");
  // 2599 MHz is 2.599 GHz, rounded to two decimals and not cut.
  EXPECT_EQ(formatar_ghz(2599), "2.60 GHz");
  IDIOMA_UI = 2;
  EXPECT_EQ(formatar_ghz(3600), "3,60 GHz");
  IDIOMA_UI = 9;
  EXPECT_EQ(formatar_ghz(3600), "3,60 GHz");

  // Seconds are dropped, not rounded, so 59 min 59 s stays "59 min". Hours do not turn into days:
  // 30 days give 720 h.
  struct {
    std::uint64_t ms;
    const char* texto;
  } ligado[] = {
      {0, "0 min"},
      {59 * 60'000 + 59'000, "59 min"},
      {3'600'000, "1 h 0 min"},
      {(26 * 60 + 5) * 60'000ull, "26 h 5 min"},
      {30ull * 24 * 3'600'000, "720 h 0 min"},
  };
  for (const auto& c : ligado) EXPECT_EQ(formatar_ligado(c.ms), c.texto);
}

// A base set whose numbers can be followed into the rows: the uptime is 1 h 5 min, and 16 GB less
// 12 GB free gives 4.0 GB in use. The input list is an error, which shows as "none".
FatosSistema fatos_exemplo() {
  FatosSistema f;
  f.sistema = {"Debian GNU/Linux 12 (bookworm)", "12", "6.1.0-18-amd64", 3'600'000 + 5 * 60'000};
  f.processador = {"Intel(R) Core(TM) i7", 8, 3600};
  f.memoria = plataforma::Memoria{16 * GIB, 12 * GIB, 25};
  f.saidas = std::vector<plataforma::DispositivoAudio>{{"a", "Alto-falantes", true}, {"b", "HDMI", false}};
  f.entradas = falha("Connection refused");
  return f;
}

TEST_F(InfoSistema, SecoesEmInglesComTodasAsLinhas) {
  IDIOMA_UI = 1;
  FatosSistema f = fatos_exemplo();
  // The entry flagged true is left out, so the Radeon becomes the main card. The 128 MiB of the
  // Intel card is not shown as a size.
  f.adaptadores = {{"llvmpipe", 0, true}, {"Radeon RX", 8 * GIB, false}, {"Intel UHD", 128ull << 20, false}};
  // The primary one comes second from the system; it is listed first.
  f.monitores = {{1920, 1080, 60, 96, false}, {3840, 2160, 60, 144, true}, {1280, 1024, 1, 120, false}};
  f.codificadores = {"H.264/AVC (VAAPI)"};
  // The second camera has an empty name and still gets its row.
  f.cameras = {{"/dev/video0", "Integrated Camera"}, {"/dev/video2", ""}};
  const auto s = montar_secoes(f, "1.0.1");
  EXPECT_EQ(
      json::compacto(s),
      R"j([{"titulo":"Nodi","linhas":[["Version","1.0.1"]]},)j"
      R"j({"titulo":"System","linhas":[["System","Debian GNU/Linux 12 (bookworm)"],["Version","12"],["Build","6.1.0-18-amd64"],["Architecture","64 bits"],["Uptime","1 h 5 min"]]},)j"
      R"j({"titulo":"Processor","linhas":[["Model","Intel(R) Core(TM) i7"],["Threads","8"],["Frequency","3.60 GHz"]]},)j"
      R"j({"titulo":"Memory","linhas":[["Total","16 GB"],["In use","4.0 GB (25%)"],["Free","12 GB"]]},)j"
      R"j({"titulo":"Video","linhas":[["Graphics card","Radeon RX · 8.0 GB"],["Other card","Intel UHD"],)j"
      R"j(["Main monitor","3840×2160 · 60 Hz · 150%"],["Monitor 2","1920×1080 · 60 Hz · 100%"],["Monitor 3","1280×1024 · 125%"]]},)j"
      R"j({"titulo":"Encoder","linhas":[["H.264","H.264/AVC (VAAPI) (graphics card)"]]},)j"
      R"j({"titulo":"Audio","linhas":[["Default output","Alto-falantes"],["Output","HDMI"],["Input","none"]]},)j"
      R"j({"titulo":"Camera","linhas":[["Webcam","Integrated Camera"],["Webcam",""]]}])j");
}

TEST_F(InfoSistema, FontesAusentesDeixamLinhasESecoesDeFora) {
  IDIOMA_UI = 0;
  FatosSistema f;  // nothing could be read
  f.sistema.ligado_ms = 59 * 60'000;
  // With only a software renderer and no monitor there is no video section at all. Memory drops
  // out as well, while the processor stays with an "unknown" model.
  f.adaptadores = {{"llvmpipe", 0, true}};
  f.saidas = std::vector<plataforma::DispositivoAudio>{};
  const auto s = montar_secoes(f, "1.0.1");
  EXPECT_EQ(
      json::compacto(s),
      R"j([{"titulo":"Nodi","linhas":[["Versão","1.0.1"]]},)j"
      R"j({"titulo":"Sistema","linhas":[["Sistema","Linux"],["Build","0"],["Arquitetura","64 bits"],["Ligado há","59 min"]]},)j"
      R"j({"titulo":"Processador","linhas":[["Modelo","desconhecido"]]},)j"
      R"j({"titulo":"Codificador","linhas":[["H.264","Software (processador)"]]},)j"
      R"j({"titulo":"Áudio","linhas":[["Saída","nenhuma"],["Entrada","nenhuma"]]},)j"
      R"j({"titulo":"Câmera","linhas":[["Webcam","nenhuma"]]}])j");

  // Monitors alone still make a video section; Spanish texts.
  IDIOMA_UI = 2;
  f.monitores = {{1920, 1080, 0, 96, false}};
  const auto e = montar_secoes(f, "1.0.1");
  ASSERT_GE(e.size(), 4u);
  // Index 3 is the video section because memory is absent. A rate of 0 is left out just like 1.
  EXPECT_EQ(json::compacto(e[3]),
            R"j({"titulo":"Video","linhas":[["Monitor principal","1920×1080 · 100%"]]})j");
  EXPECT_EQ(e[2].linhas[0][1], "desconocido");
}

TEST_F(InfoSistema, LeitoresDosArquivosDoSistema) {
  // PRETTY_NAME wins over NAME, escaped quotes are undone, and single quotes are removed like
  // double ones.
  auto os = plataforma::analisar_os_release(
      "# comment\nNAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian \\\"GNU\\\"/Linux 12\"\nVERSION_ID='12'\nID=debian\n");
  EXPECT_EQ(os.nome, "Debian \"GNU\"/Linux 12");
  EXPECT_EQ(os.versao, "12");
  auto vazio = plataforma::analisar_os_release("ID=arch\nPRETTY_NAME=\n");
  // A key with an empty value counts as absent.
  EXPECT_FALSE(vazio.nome);
  EXPECT_FALSE(vazio.versao);

  // Only the first processor's model and clock are taken, and runs of blanks and tabs shrink to
  // one space. The clock is cut to whole MHz: 2599.996 becomes 2599.
  auto cpu = plataforma::analisar_cpuinfo(
      "processor\t: 0\nmodel name\t:   Intel(R)  Xeon(R)\tCPU   @ 2.60GHz \ncpu MHz\t\t: 2599.996\n"
      "processor\t: 1\nmodel name\t: outro\ncpu MHz\t\t: 800.000\n");
  EXPECT_EQ(cpu.modelo, "Intel(R) Xeon(R) CPU @ 2.60GHz");
  EXPECT_EQ(cpu.mhz, 2599u);
  EXPECT_FALSE(plataforma::analisar_cpuinfo("processor : 0\n").modelo);

  // Free memory is MemAvailable, not MemFree. The load is (16000000 - 4000000) / 16000000 = 75%,
  // and the kB values become bytes by 1024.
  auto mem = plataforma::analisar_meminfo("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\n");
  ASSERT_TRUE(mem);
  EXPECT_EQ(mem->total, 16000000ull * 1024);
  EXPECT_EQ(mem->livre, 4000000ull * 1024);
  EXPECT_EQ(mem->carga, 75u);
  // Without MemAvailable there is no result, even though the total is known.
  EXPECT_FALSE(plataforma::analisar_meminfo("MemTotal: 100 kB\n"));
  EXPECT_FALSE(plataforma::analisar_meminfo(""));
}

}  // namespace
