// The rate and the length the media writer's files declare, read as other
// readers do: the H.264 header's timing (ffmpeg's trace of it), a remux to
// a transport stream, the export's sample table and mediainfo's verdict,
// and GStreamer's length of a recording, finished or cut short by a kill.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "apoio.h"
#include "plataforma/codec.h"
#include "plataforma/sonda_video.h"

namespace fs = std::filesystem;
using namespace nodi;
using namespace nodi::plataforma;
using namespace nodi::plataforma::midia;

namespace {

constexpr std::int64_t SEGUNDO = 10'000'000;

struct Caso {
  const char* nome;
  Conteiner conteiner;
  std::uint32_t fps;
};

void PrintTo(const Caso& c, std::ostream* os) {
  *os << c.nome;
}

std::string aspas(const fs::path& p) {
  return "'" + p.string() + "'";
}

// `quadros` frames at `fps`, a moving bar so each frame differs.
void escrever(EscritorMidia& w, std::uint32_t fps, int quadros) {
  for (int n = 0; n < quadros; ++n) {
    auto q = w.novo_quadro();
    ASSERT_TRUE(q) << q.error().texto();
    std::memset(q->plano(0), 16, q->passo(0) * 240);
    std::memset(q->plano(1), 128, q->passo(1) * 120);
    for (int y = 0; y < 240; ++y) std::memset(q->plano(0) + y * q->passo(0) + (n * 4) % 300, 235, 16);
    const std::int64_t t = std::int64_t(n) * SEGUNDO / fps;
    auto r = w.escrever_video(*q, t, SEGUNDO / fps);
    ASSERT_TRUE(r) << r.error().texto();
  }
}

Resultado<EscritorMidia> novo(const fs::path& p, const Caso& c) {
  FormatoVideo f;
  f.largura = 320;
  f.altura = 240;
  f.fps = c.fps;
  f.taxa_bits = 1'000'000;
  return EscritorMidia::criar(p.string(), f, std::nullopt, c.conteiner);
}

// The value after "= " on the trace's first line naming `campo`.
std::int64_t campo_sps(const std::string& trace, const std::string& campo) {
  std::smatch m;
  if (!std::regex_search(trace, m, std::regex("\\s" + campo + "\\s+[01]+ = (\\d+)"))) return -1;
  return std::stoll(m[1]);
}

std::uint32_t be32(const std::string& d, std::size_t i) {
  return std::uint32_t(std::uint8_t(d[i])) << 24 | std::uint32_t(std::uint8_t(d[i + 1])) << 16 |
         std::uint32_t(std::uint8_t(d[i + 2])) << 8 | std::uint8_t(d[i + 3]);
}

// The first box of `tipo` found walking down the containers, as [data, end).
std::pair<std::size_t, std::size_t> caixa(const std::string& d, std::size_t i, std::size_t fim,
                                          const std::string& tipo) {
  static const std::string CONTEINERES = "moov trak mdia minf stbl";
  while (i + 8 <= fim) {
    const std::size_t n = be32(d, i);
    if (n < 8 || i + n > fim) break;
    const std::string t = d.substr(i + 4, 4);
    if (t == tipo) return {i + 8, i + n};
    if (CONTEINERES.find(t) != std::string::npos)
      if (auto r = caixa(d, i + 8, i + n, tipo); r.first) return r;
    i += n;
  }
  return {0, 0};
}

class RitmoMidia : public ::testing::TestWithParam<Caso> {
protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "nodi-ritmo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
  }
  void TearDown() override { fs::remove_all(raiz); }
  fs::path raiz;
};

TEST_P(RitmoMidia, CabecalhoH264DeclaraORitmo) {
  const Caso c = GetParam();
  const fs::path p = raiz / "v.mp4";
  {
    auto w = novo(p, c);
    ASSERT_TRUE(w) << w.error().texto();
    escrever(*w, c.fps, int(c.fps));
    ASSERT_TRUE(w->finalizar());
  }
  const std::string trace =
      teste::saida_de("ffmpeg -v info -i " + aspas(p) + " -c:v copy -bsf:v trace_headers -f null - 2>&1");
  const std::int64_t tique = campo_sps(trace, "num_units_in_tick"), escala = campo_sps(trace, "time_scale");
  ASSERT_GT(tique, 0) << trace;
  EXPECT_EQ(escala, 2 * tique * std::int64_t(c.fps));
  const bool exportacao = c.conteiner == Conteiner::Comum;
  EXPECT_EQ(campo_sps(trace, "fixed_frame_rate_flag"), exportacao ? 1 : 0);
  if (!exportacao) return;

  // A transport stream carries no rate of its own: the header's is read.
  const fs::path ts = raiz / "v.ts";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + aspas(p) + " -c copy -f mpegts " + aspas(ts)).c_str()),
            0);
  EXPECT_EQ(
      teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " +
                      aspas(ts) + " | head -n1"),
      std::to_string(c.fps) + "/1\n");
}

TEST_P(RitmoMidia, RelogioDaFaixaExportadaContaQuadros) {
  const Caso c = GetParam();
  const fs::path p = raiz / "e.mp4";
  {
    auto w = novo(p, c);
    ASSERT_TRUE(w) << w.error().texto();
    escrever(*w, c.fps, 2 * int(c.fps));
    ASSERT_TRUE(w->finalizar());
  }
  const std::string d = teste::ler_texto(p);
  const auto mdhd = caixa(d, 0, d.size(), "mdhd");
  const auto stts = caixa(d, 0, d.size(), "stts");
  ASSERT_TRUE(mdhd.first && stts.first);
  ASSERT_EQ(d[mdhd.first], 0) << "mdhd version";
  const std::uint32_t escala = be32(d, mdhd.first + 12);
  if (c.conteiner != Conteiner::Comum) {
    // A recording keeps its fine clock: its gaps are uneven.
    EXPECT_EQ(escala, 100'000u);
    return;
  }
  ASSERT_EQ(be32(d, stts.first + 4), 1u) << "stts entries";
  EXPECT_EQ(be32(d, stts.first + 8), 2 * c.fps) << "samples";
  EXPECT_EQ(std::uint64_t(be32(d, stts.first + 12)) * c.fps, escala);
  EXPECT_EQ(teste::saida_de("mediainfo '--Output=Video;%FrameRate_Mode/String%' " + aspas(p)), "Constant\n");
}

INSTANTIATE_TEST_SUITE_P(Tabela, RitmoMidia,
                         ::testing::Values(Caso{"Exportacao30", Conteiner::Comum, 30},
                                           Caso{"Exportacao60", Conteiner::Comum, 60},
                                           Caso{"Gravacao60", Conteiner::Fragmentado, 60}),
                         [](const auto& i) { return std::string(i.param.nome); });

class DuracaoGravacao : public RitmoMidia {};

// A recording's length is in its index once it is finished, and once a
// file whose writer was killed is given its length: GStreamer reads it
// within a frame.
TEST_F(DuracaoGravacao, GStreamerLeODuracaoAoFinalizarEAposUmaMorte) {
  const Caso c{"Gravacao60", Conteiner::Fragmentado, 60};
  const double quadro = 1.0 / c.fps;
  const fs::path inteira = raiz / "inteira.mp4";
  {
    auto w = novo(inteira, c);
    ASSERT_TRUE(w) << w.error().texto();
    escrever(*w, c.fps, 171);  // 2.85 s
    ASSERT_TRUE(w->finalizar());
  }
  EXPECT_NEAR(teste::duracao_gstreamer(inteira), 2.85, quadro);

  // Killed: every fragment so far on disk, no end written, the last torn.
  const fs::path morta = raiz / "morta.mp4";
  {
    auto w = novo(morta, c);
    ASSERT_TRUE(w) << w.error().texto();
    escrever(*w, c.fps, 343);
    ASSERT_TRUE(w->descarregar(343 * SEGUNDO / c.fps));
    fs::copy_file(morta, raiz / "copia.mp4");
  }
  fs::resize_file(raiz / "copia.mp4", fs::file_size(raiz / "copia.mp4") - 500);
  const fs::path cortada = raiz / "copia.mp4";
  auto s = sondar_video(cortada.string());
  ASSERT_TRUE(s) << s.error().texto();
  ASSERT_GT(s->fim, 2 * SEGUNDO);
  ASSERT_TRUE(escrever_duracao_mp4(cortada.string(), s->fim));
  EXPECT_NEAR(teste::duracao_gstreamer(cortada), double(s->fim) / SEGUNDO, quadro);
  // The frames read back are what they were: only the index changed.
  auto s2 = sondar_video(cortada.string());
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->quadros, s->quadros);
  EXPECT_EQ(s2->fim, s->fim);
}

}  // namespace
