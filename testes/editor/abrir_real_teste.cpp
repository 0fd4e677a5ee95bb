// Opening a project bounds its `duracao` by the recording's own media: a
// day over a 2 s screen video must not size the tracks and the export plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "editor/abrir.h"
#include "pasta_temporaria.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

// Feeds saved projects through `salvar_projeto` and `carregar_projeto` and checks the length that
// comes back. A 2 s test video is encoded once and copied into a fresh folder for each case, next
// to an optional silent WAV, so the stored `duracao` can be compared with media of known length.
// The audio plan built by the same load is checked too, since it takes its size from that length.
TEST(AbrirProjeto, DuracaoAlemDaMidiaFicaNoFimDaMidia) {
  PastaTemporaria modelo;
  const fs::path video = modelo.caminho / "tela.mp4";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v libx264 "
                         "-pix_fmt yuv420p -y '" +
                         video.string() + "'")
                            .c_str()),
            0);
  const struct {
    const char* caso;
    double duracao;
    bool com_video;
    double segundos_wav;  // sistema.wav's length; negative: none
    double esperada;
  } casos[] = {
      {"a day over a 2 s video", 86400, true, -1, 2.0},
      {"within a second of the video", 2.9, true, -1, 2.9},
      {"past that second", 3.1, true, -1, 2.0},
      {"shorter than the video", 1.5, true, -1, 1.5},
      {"the longer sound track counts", 86400, true, 4, 4.0},
      {"sound alone", 1e9, false, 3, 3.0},
      {"no media read: as stored", 500, false, -1, 500},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    PastaTemporaria t;
    fs::create_directories(t.caminho / "midia");
    if (c.com_video) fs::copy_file(video, t.caminho / "midia" / "tela.mp4");
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    Gravacao& g = p.gravacoes[0];
    g.duracao = c.duracao;
    // The path is stored even when no video was copied, so "sound alone" and "no media read" load
    // a project whose screen file does not exist.
    g.tela.arquivo = "midia/tela.mp4";
    if (c.segundos_wav >= 0) {
      g.sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48000};
      // Samples are interleaved, hence the doubling: 4 s gives 192,000 frames and 384,000 samples.
      teste::escrever_wav((t.caminho / "midia" / "sistema.wav").string(), 2, 48000,
                          std::vector<std::int16_t>(std::size_t(c.segundos_wav * 48000) * 2, 0));
    }
    ASSERT_TRUE(salvar_projeto(p, t.caminho.string()));
    auto carregado = carregar_projeto(t.caminho.string());
    ASSERT_TRUE(carregado) << carregado.error().texto();
    EXPECT_NEAR(carregado->projeto.gravacoes[0].duracao, c.esperada, 0.001);
    // The mix is planned over the bounded length.
    ASSERT_TRUE(carregado->audio);
    // For 2.0 s the limit is 96,001 frames, the extra one allowing for rounding; an unbounded day
    // would plan 4,147,200,000.
    EXPECT_LE(carregado->audio->total_quadros, std::uint64_t(c.esperada * 48000) + 1);
  }
}

}  // namespace
}  // namespace nodi
