// Making a cut-short recording's media consistent: WAV header sizes from the
// data present, cursor.bin cut to whole records, foreign files left alone.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "apoio.h"
#include "captura/cursor.h"
#include "captura/wav.h"
#include "gravacao/recuperar.h"

namespace fs = std::filesystem;
using namespace nodi;

namespace {

// Each test gets a fresh folder, removed afterwards with all it holds.
class Reparo : public ::testing::Test {
protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "nodi-reparo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
  }
  void TearDown() override { fs::remove_all(raiz); }

  // Truncates, so the cases of a loop can reuse one file name without bytes left from the case
  // before.
  fs::path escrever(const std::string& nome, const std::string& bytes) {
    const fs::path p = raiz / nome;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Input and expected headers both come from the writer's own function, so the tests ask for the
  // header the recorder would have written, not for a layout spelled out here.
  static std::string cabecalho(std::uint64_t quadros, std::uint16_t canais, std::uint32_t taxa) {
    const auto c = cabecalho_wav(quadros, canais, taxa);
    return std::string(c.begin(), c.end());
  }

  fs::path raiz;
};

TEST_F(Reparo, CabecalhoDoWavContaOsQuadrosInteirosPresentes) {
  struct Caso {
    const char* nome;
    std::uint16_t canais;
    std::uint64_t declarados, inteiros;
    std::size_t sobra;  // bytes of a frame cut in the middle
  };
  // A stereo frame is 4 bytes: 480 frames and 2 bytes make 1922, of which 1920 stay. The last case
  // has 3 bytes, less than one frame, and still succeeds with zero frames.
  for (const Caso& c :
       {Caso{"stale header, 2 s behind", 2, 1000, 97000, 0},
        Caso{"empty header, half a frame more", 2, 0, 480, 2}, Caso{"mono, an odd byte more", 1, 10, 4801, 1},
        Caso{"already right", 1, 300, 300, 0}, Caso{"no data at all", 2, 0, 0, 3}}) {
    const std::string dados(c.inteiros * c.canais * 2 + c.sobra, '\x11');
    const fs::path p = escrever("a.wav", cabecalho(c.declarados, c.canais, 48000) + dados);
    auto r = reparar_wav(p.string());
    ASSERT_TRUE(r) << c.nome << ": " << r.error().texto();
    EXPECT_EQ(r->quadros, c.inteiros) << c.nome;
    EXPECT_EQ(r->canais, c.canais) << c.nome;
    EXPECT_EQ(r->taxa, 48000u) << c.nome;
    const std::string depois = teste::ler_texto(p);
    // The whole file is compared, so the torn frame must be cut off as well as left out of the
    // header.
    EXPECT_EQ(depois, cabecalho(c.inteiros, c.canais, 48000) + dados.substr(0, c.inteiros * c.canais * 2))
        << c.nome;
  }
}

TEST_F(Reparo, UmArquivoQueNaoEWavNossoFicaComoEsta) {
  std::string float32 = cabecalho(10, 2, 48000) + std::string(41, '\x01');
  // Byte 34 is the low byte of the header's bits-per-sample field.
  float32[34] = 32;  // 32-bit samples
  std::string riff = cabecalho(10, 2, 48000);
  std::memcpy(riff.data(), "RIFX", 4);
  // The first and last entries are too short to hold a header; failure must come without a write.
  for (const std::string& bytes : {std::string("RIFF"), float32, riff, std::string()}) {
    const fs::path p = escrever("b.wav", bytes);
    EXPECT_FALSE(reparar_wav(p.string()));
    EXPECT_EQ(teste::ler_texto(p), bytes);
  }
  EXPECT_FALSE(reparar_wav((raiz / "nenhum.wav").string()));
}

TEST_F(Reparo, CursorBinCortadoNoUltimoRegistroInteiro) {
  const std::string magico(MAGICO_CURSOR, sizeof MAGICO_CURSOR);
  const auto r = codificar_registro_cursor({CURSOR_PRESSAO, 5'000'000, 10, 20, 0});
  const std::string registro(r.begin(), r.end());
  struct Caso {
    std::string antes, depois;
    bool ok;
  };
  // Leftover bytes after the last whole record go. The magic alone is a valid file with no
  // records, while a short or different magic fails and leaves the file untouched.
  for (const Caso& c : {Caso{magico + registro + registro.substr(0, 7), magico + registro, true},
                        Caso{magico + registro + registro, magico + registro + registro, true},
                        Caso{magico + registro.substr(0, 20), magico, true}, Caso{magico, magico, true},
                        Caso{magico.substr(0, 5), magico.substr(0, 5), false},
                        Caso{"NODICUR2" + registro, "NODICUR2" + registro, false}}) {
    const fs::path p = escrever("cursor.bin", c.antes);
    EXPECT_EQ(bool(reparar_cursor_bin(p.string())), c.ok) << c.antes.size();
    EXPECT_EQ(teste::ler_texto(p), c.depois) << c.antes.size();
  }
}

}  // namespace
