// Applying edits: which changes rebuild the mixed audio, what the answer is,
// what is saved, and what a failed save or rebuild leaves behind.
#include "editor/edicao.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "editor/abrir.h"
#include "base/idioma.h"
#include "pasta_temporaria.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;

// Exercises mesmo_audio and aplicar_edicao, the latter mostly on project folders in a temporary
// directory. An edit is compared with the one in memory: if the audio part is equal, the plan and
// its version number stay; otherwise the plan is rebuilt and the number goes up. Saving, when
// asked for, comes after that, so a failed rebuild leaves the disk untouched and a failed save
// leaves the new plan in force. The tests tell these apart by the plan pointer, the returned
// number and projeto.json read back.
struct SemEscopo : plataforma::EscopoMidia {
  Resultado<void> permitir_pasta(std::string_view) override { return {}; }
};

struct Aberto {
  PastaTemporaria t;
  std::shared_ptr<EstadoEditor> estado = std::make_shared<EstadoEditor>();
  std::string pasta = t.caminho.string();

  // The project is written to disk first, because opening reads it back from the folder. Opening
  // also sets the audio version to 1, the number the tests count from; the variant put in place by
  // hand stays at 0 with no plan.
  explicit Aberto(bool com_gravacao = true) {
    Projeto p;
    p.versao = 1;
    p.nome = "p";
    if (com_gravacao) {
      p.gravacoes.emplace_back();
      p.gravacoes[0].tela.arquivo = "midia/tela.mp4";
    }
    EXPECT_TRUE(salvar_projeto(p, pasta));
    SemEscopo escopo;
    if (com_gravacao) {
      EXPECT_TRUE(abrir_projeto(*estado, pasta, escopo, nullptr));
    } else {
      // Opening refuses such a project; put it in place by hand.
      *estado->aberto.escrever() = ProjetoAberto{pasta, p, nullptr};
    }
  }
  const PlanoMixagem* plano() { return (*estado->aberto.ler())->audio.get(); }
  Edicao edicao() { return (*estado->aberto.ler())->projeto.edicao; }
};

TEST(MesmoAudio, Tabela) {
  // Starts with two cuts, volume 0 and no music so that the cases can move or swap cuts, flip the
  // sign of zero and add music.
  const Edicao base = [] {
    Edicao e;
    e.cortes = {{1, 2}, {3, 4}};
    e.sistema.volume = 0.0f;
    e.musica = std::nullopt;
    return e;
  }();
  struct Caso {
    const char* nome;
    void (*mudar)(Edicao&);
    bool mesmo;
  } casos[] = {
      {"igual", [](Edicao&) {}, true},
      {"zoom", [](Edicao& e) { e.zooms.emplace_back(); }, true},
      {"visual_cursor_anotacao_webcam_divisao",
       [](Edicao& e) {
         e.visual.raio = 3;
         e.cursor.esconder = true;
         e.anotacoes.emplace_back();
         e.webcam.esconder = true;
         e.divisoes.push_back(1);
       },
       true},
      {"volume_menos_zero", [](Edicao& e) { e.sistema.volume = -0.0f; }, true},
      {"corte_movido", [](Edicao& e) { e.cortes[0].second = std::nextafter(2.0, 3.0); }, false},
      {"cortes_trocados", [](Edicao& e) { std::swap(e.cortes[0], e.cortes[1]); }, false},
      {"microfone", [](Edicao& e) { e.microfone.ruido = true; }, false},
      {"fade_saida", [](Edicao& e) { e.fade_saida = 1; }, false},
      {"musica_nova", [](Edicao& e) { e.musica = Musica{}; }, false},
      {"velocidade",
       [](Edicao& e) {
         e.velocidades.push_back({1, 2, 2});
       },
       false},
  };
  for (const auto& c : casos) {
    Edicao nova = base;
    c.mudar(nova);
    EXPECT_EQ(mesmo_audio(base, nova), c.mesmo) << c.nome;
  }
  Edicao com_musica = base;
  com_musica.musica = Musica{};
  Edicao outro_volume = com_musica;
  outro_volume.musica->volume = 0.31f;
  EXPECT_TRUE(mesmo_audio(com_musica, com_musica));
  EXPECT_FALSE(mesmo_audio(com_musica, outro_volume));
  // NaN is not equal to itself, so an edit holding one counts as changed audio even against
  // itself.
  Edicao nan = base;
  nan.fade_entrada = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(mesmo_audio(nan, nan));
}

TEST(Editar, ResultadosPorCaso) {
  Aberto a;
  const auto* plano0 = a.plano();
  Edicao e = a.edicao();

  // Same audio, not saved: the current number, nothing rebuilt or written.
  const auto mtime = fs::last_write_time(a.t.caminho / "projeto.json");
  EXPECT_EQ(aplicar_edicao(a.estado, e, false).value(), 1u);
  EXPECT_EQ(a.plano(), plano0);
  EXPECT_EQ(fs::last_write_time(a.t.caminho / "projeto.json"), mtime);

  e.zooms.emplace_back();
  EXPECT_EQ(aplicar_edicao(a.estado, e, true).value(), 1u);
  EXPECT_EQ(a.plano(), plano0);
  EXPECT_EQ(ler_projeto(a.pasta)->edicao.zooms.size(), 1u);

  e.cortes.push_back({1, 2});
  // The cut changes the audio, so the number moves to 2; with salvar false the file must still
  // have no cuts.
  EXPECT_EQ(aplicar_edicao(a.estado, e, false).value(), 2u);
  EXPECT_NE(a.plano(), plano0);
  EXPECT_TRUE(ler_projeto(a.pasta)->edicao.cortes.empty());

  // A whole replacement, not a patch: the default edit undoes the cut.
  EXPECT_EQ(aplicar_edicao(a.estado, edicao_padrao(), true).value(), 3u);
  EXPECT_EQ(ler_projeto(a.pasta)->edicao, edicao_padrao());
  EXPECT_EQ(a.estado->versao_audio.load(), 3u);
}

TEST(Editar, SemProjetoAberto) {
  auto estado = std::make_shared<EstadoEditor>();
  for (auto [idioma, texto] :
       {std::pair{0, "nenhum projeto aberto"}, {1, "no project open"}, {2, "ningún proyecto abierto"}}) {
    IDIOMA_UI = static_cast<std::uint8_t>(idioma);
    for (bool salvar : {false, true}) EXPECT_EQ(aplicar_edicao(estado, {}, salvar).error().texto(), texto);
  }
  // The language is global; left at 2, the Portuguese texts expected by other tests would not
  // match.
  IDIOMA_UI = 0;
}

TEST(Editar, ProjetoSemGravacao) {
  Aberto a(false);
  Edicao figura;
  figura.zooms.emplace_back();
  // A zoom leaves the audio alone, so no recording is needed and the save goes through; 0 is the
  // number of a state that has built no plan.
  EXPECT_EQ(aplicar_edicao(a.estado, figura, true).value(), 0u);
  EXPECT_EQ(ler_projeto(a.pasta)->edicao.zooms.size(), 1u);

  Edicao som = figura;
  som.fade_entrada = 2;
  // fade_entrada touches the audio and there is no recording to build a plan from, so the call
  // fails before the save.
  auto r = aplicar_edicao(a.estado, som, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "projeto sem gravação");
  EXPECT_EQ(ler_projeto(a.pasta)->edicao.fade_entrada, 0.0f);  // not saved
  EXPECT_EQ(a.edicao(), som);                                  // but kept in memory
  // The repeat finds the same audio and saves.
  EXPECT_EQ(aplicar_edicao(a.estado, som, true).value(), 0u);
  EXPECT_EQ(ler_projeto(a.pasta)->edicao.fade_entrada, 2.0f);
}

TEST(Editar, SalvamentoFalhoDepoisDeRefazerOAudioAvancaAVersao) {
  Aberto a;
  fs::remove(a.t.caminho / "projeto.json");
  // A non-empty directory in the file's place makes the write fail without relying on permissions,
  // which would not stop root.
  fs::create_directories(a.t.caminho / "projeto.json" / "dentro");
  Edicao e;
  e.fade_saida = 1;
  auto r = aplicar_edicao(a.estado, e, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto().find("(os error "), std::string::npos);
  // The new plan is in place under a new number, which the next call answers.
  EXPECT_EQ(a.estado->versao_audio.load(), 2u);
  // The edit already sits in memory, so this compares equal and returns 2 without another rebuild.
  EXPECT_EQ(aplicar_edicao(a.estado, e, false).value(), 2u);
}

TEST(Editar, ComparaComAEdicaoDeixadaPelaAnterior) {
  Aberto a;
  Edicao e1, e2;
  e1.cortes = {{1, 2}};
  e2.cortes = {{1, 2}};
  e2.zooms.emplace_back();
  std::uint64_t r1 = 0, r2 = 0;
  std::thread t1([&] { r1 = aplicar_edicao(a.estado, e1, false).value(); });
  // Joining here fixes the order: the first edit is in place before the second is compared, and a
  // zoom as the sole difference keeps the number at 2.
  t1.join();
  std::thread t2([&] { r2 = aplicar_edicao(a.estado, e2, false).value(); });
  t2.join();
  // The second compares with the first's edit: same audio.
  EXPECT_EQ(r1, 2u);
  EXPECT_EQ(r2, 2u);
}

}  // namespace
}  // namespace nodi
