// The project model's commands through the real dispatcher, as a page calls
// them: argument errors, answers and their envelopes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "editor/audio_projeto.h"
#include "editor/estado_editor.h"
#include "app/despachante.h"
#include "pasta_temporaria.h"
#include "plataforma/pool.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

// Every test gets its own folder, pool, application and state. Commands go through the dispatcher
// by name, so argument parsing and reply envelopes are covered along with the command itself.
class ComandosEditor : public ::testing::Test {
protected:
  void SetUp() override {
    app.pool = &pool;
    app.registrar_estado(estado);
    // The language is a process-wide global, so it is set again for each test. The expected texts
    // show 0 as Portuguese, 1 as English and 2 as Spanish.
    IDIOMA_UI = 0;
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    // Only the name goes into the project. The video file is not created, and opening succeeds
    // without it.
    p.gravacoes[0].tela.arquivo = "midia/tela.mp4";
    std::filesystem::create_directories(t.caminho / "midia");
    ASSERT_TRUE(salvar_projeto(p, t.caminho.string()));
  }

  // The reply envelope: "J" + JSON or "E" + the error as a JSON string.
  std::string chamar(const std::string& nome, const std::string& carga) {
    // Shared between the waiting test and the reply callback. The callback holds its own
    // reference, so a reply that comes after the wait has timed out still writes to live memory.
    struct Espera {
      std::mutex m;
      std::condition_variable cv;
      std::optional<std::string> envelope;
      int vezes = 0;
    };
    auto e = std::make_shared<Espera>();
    plataforma::Chamada c;
    c.comando = nome;
    c.carga = carga;
    c.responder = plataforma::Respondedor::para(nome, [e](std::string env) {
      // The count and the text change under the same mutex the waiter holds while it checks, so it
      // cannot see one without the other.
      std::lock_guard l(e->m);
      ++e->vezes;
      e->envelope = std::move(env);
      e->cv.notify_all();
    });
    EXPECT_TRUE(despachar_comando(app, std::move(c)));
    std::unique_lock l(e->m);
    // The predicate is checked before sleeping, so a reply that came before this line is not lost.
    // A command that never answers ends after 20 s as "(sem resposta)" instead of hanging the run.
    e->cv.wait_for(l, std::chrono::seconds(20), [&] { return e->envelope.has_value(); });
    EXPECT_EQ(e->vezes, 1);
    return e->envelope.value_or("(sem resposta)");
  }

  // Members are destroyed in reverse order: the pool outlives the application that points to it,
  // and the folder goes last.
  PastaTemporaria t;
  plataforma::Pool pool;
  Aplicacao app;
  std::shared_ptr<EstadoEditor> estado = std::make_shared<EstadoEditor>();
};

TEST_F(ComandosEditor, AbrirEditarFechar) {
  const std::string pasta = t.caminho.string();
  // The arguments are valid, so the answer can only be about the project that is not open.
  EXPECT_EQ(chamar("editar", R"({"edicao":{},"salvar":false})"), "E\"nenhum projeto aberto\"");
  const std::string aberto = chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}");
  EXPECT_EQ(aberto.rfind("J{\"caminho\":\"" + pasta + "\",\"projeto\":{\"versao\":1,", 0), 0u) << aberto;
  EXPECT_NE(aberto.find("\"tela\":\"" + pasta + "/midia/tela.mp4\",\"versao_audio\":1}"), std::string::npos);

  // These three calls fail on their arguments and must leave the audio version alone: the next
  // good edit still answers 1.
  EXPECT_EQ(chamar("editar", R"({"edicao":{"zooms":[[1,2]]},"salvar":"sim"})"),
            "E\"invalid args `salvar` for command `editar`: invalid type: string \\\"sim\\\", expected a "
            "boolean\"");
  EXPECT_EQ(chamar("editar", R"({"salvar":true})"), "E\"command editar missing required key edicao\"");
  EXPECT_EQ(chamar("editar", R"({"edicao":{"fade_entrada":null},"salvar":true})"),
            "E\"invalid args `edicao` for command `editar`: invalid type: null, expected f32\"");
  // A key repeated in the payload: the last one counts, no error.
  EXPECT_EQ(chamar("editar", R"({"edicao":{"cortes":[[1,2]],"cortes":[]},"salvar":true})"), "J1");
  // The cut changes the mix, so the version goes from 1 to 2; the edit before it, with no cuts in
  // the end, kept 1.
  EXPECT_EQ(chamar("editar", R"({"edicao":{"cortes":[[1,2]]},"salvar":true})"), "J2");
  // Reading from disk shows that with salvar true the file is already written when the reply
  // arrives.
  EXPECT_EQ(ler_projeto(pasta)->edicao.cortes.size(), 1u);

  EXPECT_EQ(chamar("abrir_projeto", R"({"caminho":1})"),
            "E\"invalid args `caminho` for command `abrir_projeto`: invalid type: integer `1`, expected a "
            "string\"");
  // With the interface in Spanish this message stays the same: neither its prefix nor the system's
  // text is translated.
  IDIOMA_UI = 2;
  EXPECT_EQ(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "/nada\"}"),
            "E\"ler projeto.json: No such file or directory (os error 2)\"");
  IDIOMA_UI = 0;

  // Closing is idempotent: the second call finds nothing open and still answers null.
  EXPECT_EQ(chamar("fechar_projeto", "{}"), "Jnull");
  EXPECT_EQ(chamar("fechar_projeto", "{}"), "Jnull");
  IDIOMA_UI = 1;
  EXPECT_EQ(chamar("importar_musica", R"({"caminho":"/x.mp3"})"), "E\"no project open\"");
  EXPECT_EQ(chamar("importar_imagem", R"({"caminho":"/x.png"})"), "E\"no project open\"");
  IDIOMA_UI = 0;
  // One open and one rebuild so far; the failed open took no number.
  EXPECT_NE(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}").find("\"versao_audio\":3}"),
            std::string::npos);
}

// The audio analysis commands on a project whose microphone is silent from
// 0 to 2 s, 10 to 11 s and 58 s to its end at 60 s.
TEST_F(ComandosEditor, SilenciosEPicos) {
  const std::string pasta = t.caminho.string();
  // The checks come in steps: first no project, then a project without audio, then a missing
  // argument. Each needs its own message.
  EXPECT_EQ(chamar("detectar_silencios", R"({"limiarDb":-40,"minimoS":0.8,"margemS":0.15})"),
            "E\"nenhum projeto aberto\"");
  EXPECT_EQ(chamar("picos", R"({"trilha":"sistema"})"), "E\"nenhum projeto aberto\"");
  ASSERT_EQ(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}")[0], 'J');
  EXPECT_EQ(chamar("detectar_silencios", R"({"limiarDb":-40,"minimoS":0.8,"margemS":0.15})"),
            "E\"esta gravação não tem áudio\"");
  EXPECT_EQ(chamar("detectar_silencios", R"({"limiarDb":-40,"minimoS":0.8})"),
            "E\"command detectar_silencios missing required key margemS\"");

  std::vector<std::int16_t> voz(60 * 48000);
  for (std::size_t i = 0; i < voz.size(); ++i) {
    const double s = double(i) / 48000;
    const bool silencio = s < 2 || (s >= 10 && s < 11) || s >= 58;
    // A peak of 6000 out of 32768 is about -15 dB, well above the -40 dB threshold, while the
    // silent parts are exact zeros.
    voz[i] = silencio ? 0 : static_cast<std::int16_t>(6000 * std::sin(double(i) * 0.05));
  }
  teste::escrever_wav((t.caminho / "midia/microfone.wav").string(), 1, 48000, voz);
  // The copy already open knows no microphone, so the project is changed on disk and opened again
  // below.
  auto p = ler_projeto(pasta);
  ASSERT_TRUE(p);
  p->gravacoes[0].duracao = 60;
  p->gravacoes[0].microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  ASSERT_TRUE(salvar_projeto(*p, pasta));
  ASSERT_EQ(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}")[0], 'J');
  const auto silencios = chamar("detectar_silencios", R"({"limiarDb":-40,"minimoS":0.8,"margemS":0.15})");
  ASSERT_EQ(silencios[0], 'J') << silencios;
  // The first character is the envelope's "J"; the JSON starts after it.
  const auto lista = json::de_texto<std::vector<ParTempo>>(silencios.substr(1));
  ASSERT_TRUE(lista) << silencios;
  // The 0.15 s margin is taken only from edges that touch sound: 0-2 becomes 0-1.85, while 58-60
  // keeps its end. The middle silence shrinks from 1 s to 0.7 s and is still listed, so the 0.8 s
  // minimum applies before the margins.
  const std::vector<ParTempo> esperado{{0, 1.85}, {10.15, 10.85}, {58.15, 60}};
  ASSERT_EQ(lista->size(), 3u) << silencios;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR((*lista)[i].first, esperado[i].first, 1e-9) << silencios;
    EXPECT_NEAR((*lista)[i].second, esperado[i].second, 1e-9) << silencios;
  }
  IDIOMA_UI = 2;
  EXPECT_EQ(chamar("picos", R"({"trilha":"sistema"})"), "E\"pista sin audio\"");
  IDIOMA_UI = 0;
  // An unknown track name gets no error, although the system track just gave one. The checks below
  // show that the microphone's cache file exists and that the name given did not turn into a file
  // outside the cache folder.
  const auto picos = chamar("picos", R"({"trilha":"../x"})");
  EXPECT_NE(picos[0], 'E') << picos.substr(0, 200);
  EXPECT_TRUE(std::filesystem::exists(t.caminho / "cache/picos-microfone.bin"));
  EXPECT_FALSE(std::filesystem::exists(t.caminho / "x.bin"));
  // An 8-byte header plus 400 bytes for each of the 60 seconds: 24008 bytes.
  EXPECT_EQ(std::filesystem::file_size(t.caminho / "cache/picos-microfone.bin"), 8u + 60 * 400);
}

// A FIFO named as music: `editar` answers (the write lock is not held on an
// open that waits for a writer), the preview is served, and the plan has no
// music.
TEST_F(ComandosEditor, MusicaFifoNaoPrendeEditarNemAPrevia) {
  const std::string pasta = t.caminho.string();
  // Nobody opens the writing end, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(::mkfifo((t.caminho / "midia/musica.wav").c_str(), 0600), 0);
  auto p = ler_projeto(pasta);
  ASSERT_TRUE(p);
  // One second gives the mix some length, enough for the 100 bytes asked for below.
  p->gravacoes[0].duracao = 1;
  ASSERT_TRUE(salvar_projeto(*p, pasta));
  ASSERT_EQ(chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}")[0], 'J');
  const auto r = chamar(
      "editar",
      R"({"edicao":{"musica":{"arquivo":"midia/musica.wav","nome":"m","duracao":1,"volume":0.5,"abafar":true,"repetir":true}},"salvar":false})");
  // The edit counts as a new audio version even though the music cannot be used. A blocked open
  // would show here as "(sem resposta)" after the 20 s wait.
  EXPECT_EQ(r, "J2") << r;
  // Called directly, without the media server; it reads the same shared state that the edit has
  // just written.
  auto resposta = servir_audio_previa(*estado, "bytes=0-99");
  EXPECT_EQ(resposta.status, 206);
  EXPECT_EQ(resposta.corpo.size(), 100u);
  EXPECT_FALSE((*estado->aberto.ler())->audio->wav_musica);
}

// A 100-byte file whose header claims 65,535 channels at 4 GHz: the project
// still opens with loudness normalisation on, and the track commands answer
// that it is not a WAV file.
TEST_F(ComandosEditor, CabecalhoWavAbsurdoNaoImpedeAbrir) {
  const std::string pasta = t.caminho.string();
  // 12 bytes of RIFF header + 24 of format block + 8 of data header + 56 of samples (28 x 2) =
  // 100. The rate still fits an unsigned 32-bit field, so the header is well formed and only its
  // values are absurd.
  const auto bytes = teste::riff(teste::bloco_fmt(65535, 4000000000u) +
                                 teste::bloco_data(std::vector<std::int16_t>(28, 100), 56));
  ASSERT_EQ(bytes.size(), 100u);
  teste::gravar((t.caminho / "midia/microfone.wav").string(), bytes);
  teste::gravar((t.caminho / "midia/sistema.wav").string(), bytes);
  auto p = ler_projeto(pasta);
  ASSERT_TRUE(p);
  p->gravacoes[0].duracao = 1;
  // The project itself states sane channels and rates; the contradiction lies in the files, so
  // this covers what is read from them.
  p->gravacoes[0].microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  p->gravacoes[0].sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48000};
  p->edicao.microfone.normalizar = true;
  p->edicao.sistema.normalizar = true;
  // The system file doubles as the music, so all three sources of the plan meet the same header.
  p->edicao.musica = Musica{"midia/sistema.wav", "m", 1, 0.5f, true, true};
  ASSERT_TRUE(salvar_projeto(*p, pasta));
  const auto aberto = chamar("abrir_projeto", "{\"caminho\":\"" + pasta + "\"}");
  ASSERT_EQ(aberto[0], 'J') << aberto;
  // Copies the shared pointer, so the plan stays alive for the checks without holding on to the
  // state.
  const auto plano = (*estado->aberto.ler())->audio;
  EXPECT_FALSE(plano->trilha_microfone);
  EXPECT_FALSE(plano->trilha_sistema);
  EXPECT_FALSE(plano->wav_musica);
  // A track that is listed but unreadable gets a different message from one that is absent, which
  // SilenciosEPicos covers.
  EXPECT_EQ(chamar("picos", R"({"trilha":"sistema"})"), "E\"não é WAV\"");
  EXPECT_EQ(chamar("picos", R"({"trilha":"microfone"})"), "E\"não é WAV\"");
  EXPECT_EQ(chamar("detectar_silencios", R"({"limiarDb":-40,"minimoS":0.8,"margemS":0.15})"),
            "E\"não é WAV\"");
}

}  // namespace
}  // namespace nodi
