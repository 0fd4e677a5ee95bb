/*
 * Exercises the log writer, the choice of its folder and the local time stamps. The fixture clears
 * the variables that select the data folder, so a test decides where nodi.log goes by setting one
 * of them. Tests of the writer redirect stderr, call registrar, then compare the copy on stderr,
 * prefixed with [nodi], or the stamped copy in the file. Environment, working folder, stderr and
 * IDIOMA_UI belong to the whole process, so whatever a test changes has to be put back.
 */
#include "base/registrar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/idioma.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing log shows up as zero lines.
std::string ler(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives three
// entries.
std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> v;
  std::stringstream s(texto);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

// Sends fd 2 to a file for the lifetime of the object.
class CapturaStderr {
public:
  explicit CapturaStderr(fs::path arquivo) : arquivo_(std::move(arquivo)) {
    // Keeps a second descriptor on the real stderr, the only way back once fd 2 is replaced.
    original_ = ::dup(STDERR_FILENO);
    // O_TRUNC starts the capture empty and O_APPEND puts each write at the current end. After
    // dup2, fd 2 keeps the file open by itself, so the extra descriptor can be closed.
    const int fd = ::open(arquivo_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturaStderr() { restaurar(); }
  // Reading ends the capture: whatever is written to stderr afterwards goes to the real one again.
  std::string texto() {
    restaurar();
    return ler(arquivo_);
  }

private:
  void restaurar() {
    // texto and the destructor both come here. The -1 set by the first call makes the second do
    // nothing, instead of using a closed descriptor.
    if (original_ < 0) return;
    ::dup2(original_, STDERR_FILENO);
    ::close(original_);
    original_ = -1;
  }
  fs::path arquivo_;
  int original_ = -1;
};

// A scratch folder and an environment with none of the data-folder variables;
// both restored afterwards, since the binary may run all tests in one process.
class Registrar : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string, and pasta_ can take the
    // name only after the call.
    std::string modelo = (fs::temp_directory_path() / "nodi-registrar.XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    pasta_ = modelo;
    for (const char* nome : kVariaveis) {
      const char* v = std::getenv(nome);
      // nullopt records that the variable was not set, which differs from set but empty; TearDown
      // needs that to choose between setenv and unsetenv.
      salvas_.emplace_back(nome, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(nome);
    }
  }
  void TearDown() override {
    // tzset comes after the loop because the C library keeps using the zone it last loaded until
    // TZ is read again.
    for (const auto& [nome, valor] : salvas_) {
      if (valor)
        ::setenv(nome, valor->c_str(), 1);
      else
        ::unsetenv(nome);
    }
    ::tzset();
    IDIOMA_UI = 0;
    fs::remove_all(pasta_);
  }

  static constexpr const char* kVariaveis[] = {"APPDATA", "XDG_CONFIG_HOME", "HOME", "TZ"};
  fs::path pasta_;
  std::vector<std::pair<const char*, std::optional<std::string>>> salvas_;
};

// Group 1 is the message after the stamp. The dot does not match a newline, so the pattern fits a
// single line.
const std::regex kLinhaLog(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2} (.*)$)");

TEST(CarimboDe, FormataCamposComZerosEPalavraDoIdioma) {
  struct Caso {
    HoraLocal hora;
    std::uint8_t idioma;
    const char* carimbo;
    const char* nome;
  };
  // Languages 0, 1 and 2 choose the word; 7 and 255 are out of range and fall back to the word of
  // 0. Year 987 checks the padding to four digits.
  const Caso casos[] = {
      {{2025, 3, 7, 9, 5, 1}, 0, "2025-03-07T09:05:01", "Gravação 2025-03-07 09h05m01s"},
      {{2026, 1, 1, 0, 0, 0}, 1, "2026-01-01T00:00:00", "Recording 2026-01-01 00h00m00s"},
      {{1999, 12, 31, 23, 59, 59}, 2, "1999-12-31T23:59:59", "Grabación 1999-12-31 23h59m59s"},
      {{2024, 2, 29, 12, 30, 45}, 7, "2024-02-29T12:30:45", "Gravação 2024-02-29 12h30m45s"},
      {{987, 6, 5, 4, 3, 2}, 255, "0987-06-05T04:03:02", "Gravação 0987-06-05 04h03m02s"},
  };
  for (const Caso& c : casos) {
    IDIOMA_UI = c.idioma;
    const Carimbo k = carimbo_de(c.hora);
    EXPECT_EQ(k.carimbo, c.carimbo);
    EXPECT_EQ(k.nome, c.nome);
  }
  // This test runs without the fixture, so nothing else would reset the language.
  IDIOMA_UI = 0;
}

TEST_F(Registrar, CarimboAgoraUsaHoraLocalDeUmaSoLeitura) {
  // Three hours behind UTC, no daylight saving: the expected local time is plain arithmetic.
  ::setenv("TZ", "<-03>3", 1);
  ::tzset();
  IDIOMA_UI = 1;
  const std::time_t antes = std::time(nullptr);
  const Carimbo k = carimbo_agora();
  // time() reads a coarse clock that may still show the previous second.
  const std::time_t depois = std::time(nullptr) + 1;

  std::set<std::string> aceitos;
  for (std::time_t t = antes; t <= depois; ++t) {
    // The offset in TZ counts westward, so 3 means UTC minus three hours: 12:00 UTC is 09:00
    // local. Shifting the seconds first lets gmtime_r give the local fields without using the
    // zone.
    const std::time_t local = t - 3 * 3600;
    std::tm h{};
    ::gmtime_r(&local, &h);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    const Carimbo esperado =
        carimbo_de({h.tm_year + 1900, h.tm_mon + 1, h.tm_mday, h.tm_hour, h.tm_min, h.tm_sec});
    // Stamp and name are joined into one key so that both must show the same second. Compared
    // separately, two clock readings on either side of a tick would pass.
    aceitos.insert(esperado.carimbo + "|" + esperado.nome);
  }
  EXPECT_TRUE(aceitos.contains(k.carimbo + "|" + k.nome)) << k.carimbo << " / " << k.nome;
}

TEST_F(Registrar, PastaDadosSegueAppdataDepoisXdgDepoisHome) {
  // Variables set in one step stay set in the next, so each new result also shows which one takes
  // precedence. Only HOME gets .config added.
  EXPECT_EQ(pasta_dados_ambiente(), std::nullopt);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(pasta_dados_ambiente(), "/h/.config/com.kel.nodi");
  ::setenv("XDG_CONFIG_HOME", "/x", 1);
  EXPECT_EQ(pasta_dados_ambiente(), "/x/com.kel.nodi");
  ::setenv("APPDATA", "/a", 1);
  EXPECT_EQ(pasta_dados_ambiente(), "/a/com.kel.nodi");
  // An empty variable names no folder.
  ::setenv("APPDATA", "", 1);
  EXPECT_EQ(pasta_dados_ambiente(), "/x/com.kel.nodi");
}

TEST_F(Registrar, SemPastaDeDadosSoEscreveNoStderr) {
  // Where a careless fallback would land: the working folder or the root.
  const fs::path anterior = fs::current_path();
  // With the scratch folder as working folder, a log written to a relative path would land where
  // the count below sees it.
  fs::current_path(pasta_);
  // A folder that was already in the root proves nothing, so the root is judged only if it was
  // absent before.
  const bool raiz_antes = fs::exists("/.config/com.kel.nodi") || fs::exists("/com.kel.nodi");
  CapturaStderr captura(pasta_ / "stderr");
  registrar("sem pasta");
  EXPECT_EQ(captura.texto(), "[nodi] sem pasta\n");
  // The single entry allowed is the stderr capture itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(pasta_), fs::directory_iterator()), 1);
  if (!raiz_antes) {
    EXPECT_FALSE(fs::exists("/.config/com.kel.nodi") || fs::exists("/com.kel.nodi"));
  }
  fs::current_path(anterior);
}

TEST_F(Registrar, CriaPastaQueFaltaEAcrescentaLinhasCarimbadas) {
  const fs::path appdata = pasta_ / "faltam" / "varias";
  ::setenv("APPDATA", appdata.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pasta_ / "nao-usar").c_str(), 1);
  CapturaStderr captura(pasta_ / "stderr");
  registrar("primeira");
  registrar("");
  registrar("duas\nlinhas");

  EXPECT_EQ(captura.texto(), "[nodi] primeira\n[nodi] \n[nodi] duas\nlinhas\n");
  EXPECT_FALSE(fs::exists(pasta_ / "nao-usar"));
  const std::vector<std::string> l = linhas(ler(appdata / "com.kel.nodi" / "nodi.log"));
  // Three calls make four lines: the newline inside the last message is written as it is, and the
  // part after it gets no stamp.
  ASSERT_EQ(l.size(), 4u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l[0], m, kLinhaLog)) << l[0];
  EXPECT_EQ(m[1], "primeira");
  ASSERT_TRUE(std::regex_match(l[1], m, kLinhaLog)) << l[1];
  EXPECT_EQ(m[1], "");
  ASSERT_TRUE(std::regex_match(l[2], m, kLinhaLog)) << l[2];
  EXPECT_EQ(m[1], "duas");
  EXPECT_EQ(l[3], "linhas");
}

TEST_F(Registrar, NuncaTruncaArquivoExistente) {
  ::setenv("XDG_CONFIG_HOME", pasta_.c_str(), 1);
  fs::create_directory(pasta_ / "com.kel.nodi");
  std::ofstream(pasta_ / "com.kel.nodi" / "nodi.log") << "antiga\n";
  CapturaStderr captura(pasta_ / "stderr");
  registrar("nova");
  const std::vector<std::string> l = linhas(ler(pasta_ / "com.kel.nodi" / "nodi.log"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "antiga");
  EXPECT_TRUE(std::regex_match(l[1], kLinhaLog)) << l[1];
}

TEST_F(Registrar, PastaImpossivelDeCriarNaoFalha) {
  // A file where the folder should be: mkdir and open fail, stderr still gets the line.
  std::ofstream(pasta_ / "arquivo") << "x";
  ::setenv("APPDATA", (pasta_ / "arquivo").c_str(), 1);
  CapturaStderr captura(pasta_ / "stderr");
  registrar("ainda assim");
  EXPECT_EQ(captura.texto(), "[nodi] ainda assim\n");
}

TEST_F(Registrar, LinhasDeVariosFiosChegamInteiras) {
  ::setenv("HOME", pasta_.c_str(), 1);
  constexpr int kFios = 8;
  constexpr int kLinhas = 200;
  // Long enough that a split write would show.
  const std::string enchimento(300, 'x');
  CapturaStderr captura(pasta_ / "stderr");
  {
    // The inner block exists for its closing brace: the jthread destructors join there, so all
    // lines are written before the files are read.
    std::vector<std::jthread> fios;
    for (int f = 0; f < kFios; ++f) {
      // f is copied because the loop goes on changing it; enchimento may be a reference because it
      // outlives the joined threads.
      fios.emplace_back([f, &enchimento] {
        for (int i = 0; i < kLinhas; ++i)
          registrar("fio " + std::to_string(f) + " linha " + std::to_string(i) + " " + enchimento);
      });
    }
  }
  // Expects 8 × 200 = 1600 lines. The pattern rejects a line mixed with another, and 1600 distinct
  // pairs of thread and line number show that none was lost or written twice.
  auto conferir = [&](const std::vector<std::string>& l, const std::regex& forma) {
    ASSERT_EQ(l.size(), std::size_t{kFios * kLinhas});
    std::set<std::pair<int, int>> vistas;
    for (const std::string& linha : l) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(linha, m, forma)) << linha;
      vistas.emplace(std::stoi(m[1]), std::stoi(m[2]));
    }
    EXPECT_EQ(vistas.size(), std::size_t{kFios * kLinhas});
  };
  conferir(linhas(ler(pasta_ / ".config" / "com.kel.nodi" / "nodi.log")),
           std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2} fio (\d+) linha (\d+) x{300})"));
  conferir(linhas(captura.texto()), std::regex(R"(\[nodi\] fio (\d+) linha (\d+) x{300})"));
}

}  // namespace
}  // namespace nodi
