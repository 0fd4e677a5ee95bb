// The export job on real files: the MP4 written through its twin and checked
// with ffprobe, frame accuracy across a cut and a speed segment, cancelling,
// the export slot, and the destinations refused; the GIF decoded by
// ffmpeg at each kept time, a still recording, a size the format cannot
// hold, and cancelling.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "../captura/chamada_teste.h"
#include "../editor/pasta_temporaria.h"
#include "apoio.h"
#include "base/arquivos.h"
#include "base/idioma.h"
#include "captura/video.h"
#include "editor/cursor/log.h"
#include "editor/estica.h"
#include "editor/importar.h"
#include "editor/processamento.h"
#include "editor/trechos.h"
#include "exportacao/mod.h"
#include "fixture_projeto.h"
#include "gravacao/projetos.h"
#include "json/json.h"
#include "leitura_gif.h"

namespace nodi {
namespace {

// The messages of one export, and a way to hold its thread at a message.
class Mensagens {
public:
  // The channel runs on the export's thread and captures this, so the object must outlive the
  // export's last message. Its order matters: the message is stored and announced first, then the
  // hook runs, and only then may the thread be held.
  CanalProgresso canal() {
    return [this](const std::string& m) {
      std::unique_lock l(trava_);
      lista_.push_back(m);
      mudou_.notify_all();
      // Called with trava_ held. A hook that calls segurar, todas or final on the same object
      // would deadlock, since the mutex is not recursive.
      if (ao_receber_) ao_receber_(m);
      // Only progress messages can be held; a final one passes even while segurar_ is set. The
      // wait releases trava_, so the test can go on reading messages while the export is parked.
      mudou_.wait(l, [&] { return !segurar_ || m.find("\"exportando\"") == std::string::npos; });
    };
  }
  // The notification wakes a thread already parked in canal(), which then rechecks the flag and
  // goes on.
  void segurar(bool s) {
    std::lock_guard l(trava_);
    segurar_ = s;
    mudou_.notify_all();
  }
  // Stored without the lock, so it must be set before the export starts.
  void ao_receber(std::function<void(const std::string&)> f) { ao_receber_ = std::move(f); }
  // Waits for the final message (at most 120 s) and answers it.
  std::string final() {
    std::unique_lock l(trava_);
    // Ends when the latest message is no longer progress. On timeout the last progress message, or
    // an empty string, is answered, so the caller's check fails instead of the test hanging.
    mudou_.wait_for(l, std::chrono::seconds(120),
                    [&] { return !lista_.empty() && !exportando(lista_.back()); });
    return lista_.empty() ? "" : lista_.back();
  }
  // After this the export is known to be running. With segurar(true) set beforehand it is also
  // parked at that first message, or about to be.
  void esperar_primeira() {
    std::unique_lock l(trava_);
    mudou_.wait_for(l, std::chrono::seconds(60), [&] { return !lista_.empty(); });
  }
  std::vector<std::string> todas() {
    std::lock_guard l(trava_);
    return lista_;
  }

private:
  static bool exportando(const std::string& m) {
    return m.find("\"fase\":\"exportando\"") != std::string::npos;
  }
  std::mutex trava_;
  std::condition_variable mudou_;
  std::vector<std::string> lista_;
  bool segurar_ = false;
  std::function<void(const std::string&)> ao_receber_;
};

class Exportacao_ : public ::testing::Test {
protected:
  // The language is a process-wide setting: 1 gives the English texts most tests here compare
  // with, 0 the Portuguese ones. TearDown puts it back so that other suites are not affected.
  void SetUp() override { IDIOMA_UI = 1; }
  void TearDown() override { IDIOMA_UI = 0; }

  // Creates the fixture's project under proj and places it in the editor state directly. A failed
  // ASSERT leaves only this helper, and the calling test goes on.
  void abrir(const teste::Fixture& f) {
    ASSERT_TRUE(teste::criar_projeto(pasta_.caminho / "proj", f));
    auto p = ler_projeto((pasta_.caminho / "proj").string());
    ASSERT_TRUE(p) << p.error().texto();
    *editor_->aberto.escrever() = ProjetoAberto{(pasta_.caminho / "proj").string(), std::move(*p), nullptr};
  }
  // The file goes beside proj, not inside it, because a destination within the project is refused.
  Opcoes opcoes(std::string arquivo, std::uint32_t altura = 180, std::uint32_t fps = 30) {
    return {FormatoExportacao::mp4, altura, fps, QualidadeExportacao::padrao,
            (pasta_.caminho / arquivo).string()};
  }
  Opcoes opcoes_gif(std::string arquivo, std::uint32_t altura, std::uint32_t fps) {
    Opcoes o = opcoes(std::move(arquivo), altura, fps);
    o.formato = FormatoExportacao::gif;
    return o;
  }
  teste::GifLido ler(const std::string& caminho) {
    auto g = teste::ler_gif(teste::saida_de("cat '" + caminho + "'"));
    EXPECT_TRUE(g);
    return g ? *g : teste::GifLido{};
  }
  // Two kinds of answer come from an export: a refusal is returned here at once and sends no
  // message, while a failure after the start arrives as the final message on m. Tests must look in
  // the right one.
  Resultado<void> exportar(const Opcoes& o, Mensagens& m) {
    return nodi::exportar(*editor_, nullptr, estado_, o, m.canal(),
                          [this] { return dispositivo_gpu(celula_); });
  }

  // Declared first and so destroyed last: the folder outlives the editor state, the export state
  // and the GPU cell.
  PastaTemporaria pasta_;
  std::shared_ptr<EstadoEditor> editor_ = std::make_shared<EstadoEditor>();
  std::shared_ptr<EstadoExportacao> estado_ = std::make_shared<EstadoExportacao>();
  CelulaGpu celula_;
};

// Which source frame each output frame shows, by the timeline's formulas.
std::vector<int> quadros_esperados(const Edicao& e, double duracao, std::uint32_t fps_origem,
                                   std::uint32_t fps) {
  // Walks the kept pieces in order, with a as the output time where the current piece begins and n
  // running on across pieces. With 1-2 s cut and 3-4 s at 2x, the pieces start at output times 0,
  // 1, 2 and 2.5; frame 75 falls at 2.5 s, which maps back to source time 4 s and source frame
  // 120.
  std::vector<int> r;
  std::uint64_t n = 0;
  double a = 0;
  const int total_origem = int(std::llround(duracao * fps_origem));
  for (const Trecho& t : trechos_mantidos(e, duracao)) {
    const double fim = a + (t.fim - t.inicio) / t.velocidade;
    // The small margin keeps a frame that lands exactly on a piece's end out of that piece despite
    // rounding, so it belongs to the next one.
    for (; double(n) / fps < fim - 0.000000001; ++n) {
      // Source time in units of 100 ns, cut to an integer as the frame starts below are, so both
      // sides round the same way.
      const auto s = std::int64_t(((double(n) / fps - a) * t.velocidade + t.inicio) * 10'000'000.0);
      // Finds the last source frame that starts at or before s and stops at the recording's final
      // frame, which stands for any time past it.
      int k = 0;
      while (k + 1 < total_origem && std::int64_t(k + 1) * 10'000'000 / fps_origem <= s) ++k;
      r.push_back(k);
    }
    a = fim;
  }
  return r;
}

// 6 s with 1-2 s cut and 3-4 s at 2x: 4.5 s kept.
teste::Fixture corte_e_dobro() {
  teste::Fixture f;
  f.edicao.cortes = {{1, 2}};
  f.edicao.velocidades = {{3, 4, 2}};
  return f;
}

TEST_F(Exportacao_, WritesH264AndAacThroughItsTwinFrameAccurateAcrossCutsAndSpeeds) {
  const teste::Fixture f = corte_e_dobro();
  abrir(f);
  Mensagens m;
  const Opcoes o = opcoes("Aula 1.mp4");
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  // 4.5 s kept at 30 fps make 135 frames, and the final message must report them all done with
  // nothing remaining.
  EXPECT_NE(fim.find(R"("fase":"concluido","quadros":135,"total":135,"restante":0.0,)"), std::string::npos)
      << fim;
  EXPECT_NE(fim.find(R"("arquivo":"Aula 1.mp4","caminho":")" + o.arquivo + R"(","erro":null})"),
            std::string::npos)
      << fim;
  const auto todas = m.todas();
  ASSERT_GE(todas.size(), 2u);
  EXPECT_NE(todas[0].find(R"({"fase":"exportando","quadros":1,"total":135,)"), std::string::npos) << todas[0];
  // The export writes to the twin and the twin takes the destination's name at the end, so none
  // may be left after success.
  EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo)));

  const std::string sonda = teste::saida_de(
      "ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,sample_rate,channels "
      "-of compact=p=0 '" +
      o.arquivo + "'");
  EXPECT_NE(sonda.find("codec_name=h264|width=320|height=180|r_frame_rate=30/1"), std::string::npos) << sonda;
  EXPECT_NE(sonda.find("codec_name=aac|sample_rate=48000|channels=2"), std::string::npos) << sonda;
  const std::string duracao =
      teste::saida_de("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + o.arquivo + "'");
  EXPECT_NEAR(std::stod(duracao), 4.5, 0.05) << duracao;

  // The mixed audio is in the track: the fixture's tone, not silence.
  const std::string volume = teste::saida_de("ffmpeg -v info -i '" + o.arquivo +
                                             "' -map 0:a -af volumedetect -f null - 2>&1 | grep max_volume");
  const auto p = volume.find("max_volume: ");
  ASSERT_NE(p, std::string::npos) << volume;
  // The 12 skips the text "max_volume: " itself, leaving the number in dB for stod.
  EXPECT_GT(std::stod(volume.substr(p + 12)), -40.0) << volume;

  // Every decoded frame against the formulas: the centre pixel's colour
  // names the source frame.
  const std::string bruto =
      teste::saida_de("ffmpeg -v error -i '" + o.arquivo + "' -f rawvideo -pix_fmt rgb24 -");
  // One rgb24 frame is 320 * 180 * 3 = 172800 bytes. A remainder would mean a truncated frame or
  // another size, and every later offset would be off.
  const std::size_t tam = 320 * 180 * 3;
  ASSERT_EQ(bruto.size() % tam, 0u);
  std::vector<int> obtidos;
  for (std::size_t i = 0; i < bruto.size() / tam; ++i) {
    // Pixel (160, 90), the centre: 90 full rows of 320 pixels plus 160, times 3 bytes, is offset
    // 86880 within its frame.
    const auto* px = reinterpret_cast<const unsigned char*>(bruto.data() + i * tam + (90 * 320 + 160) * 3);
    obtidos.push_back(teste::indice_da_cor(px[0], px[1]));
  }
  const auto esperados = quadros_esperados(f.edicao, 6.0, 30, 30);
  // Checks the helper itself, so that a mistake in the expected list shows here and not as a
  // puzzling mismatch below.
  ASSERT_EQ(esperados.size(), 135u);
  EXPECT_EQ(obtidos, esperados);
}

// Top-level boxes of an MP4 in file order, as ffprobe reads them.
std::vector<std::string> caixas_raiz(const std::string& arquivo) {
  // The box list appears only in ffprobe's trace log, which goes to standard error, hence the
  // redirection.
  const std::string t = teste::saida_de("ffprobe -v trace '" + arquivo + "' 2>&1");
  std::vector<std::string> r;
  const std::string marca = "type:'";
  for (auto p = t.find(marca); p != std::string::npos; p = t.find(marca, p + 1)) {
    const auto fim = t.find('\'', p + marca.size());
    // Keeps a box only when the text right after its type names root as the parent; boxes nested
    // in others are dropped. The two forms accept the line with or without a trailing space.
    if (t.compare(fim, 16, "' parent:'root' ") == 0 || t.compare(fim, 15, "' parent:'root'") == 0)
      r.push_back(t.substr(p + marca.size(), fim - p - marca.size()));
  }
  return r;
}

// The file's sound as a player hears it: 48 kHz mono samples from time 0.
std::vector<std::int16_t> som_decodificado(const std::string& arquivo) {
  const std::string b =
      teste::saida_de("ffmpeg -v error -i '" + arquivo + "' -map 0:a -ac 1 -ar 48000 -f s16le -");
  // Two bytes per sample, so sample i is heard at i / 48000 s. The bytes are copied instead of the
  // string being read through an int16 pointer, which would break aliasing rules.
  std::vector<std::int16_t> r(b.size() / 2);
  std::memcpy(r.data(), b.data(), r.size() * 2);
  return r;
}

TEST_F(Exportacao_, SoundInStepAcrossCutsAndSpeedsInAnOrdinaryFileIndexedAtTheFront) {
  teste::Fixture f = corte_e_dobro();
  // Two short loud bursts at known source times, one before the cut and one after both edits, used
  // as marks to measure the sound's position.
  f.estalos = {0.512, 5.013};
  abrir(f);
  Mensagens m;
  const Opcoes o = opcoes("sincronia.mp4");
  ASSERT_TRUE(exportar(o, m));
  ASSERT_NE(m.final().find("\"concluido\""), std::string::npos);

  // One index, before the data, and no fragments.
  const auto caixas = caixas_raiz(o.arquivo);
  const auto moov = std::find(caixas.begin(), caixas.end(), "moov");
  const auto mdat = std::find(caixas.begin(), caixas.end(), "mdat");
  ASSERT_NE(moov, caixas.end()) << ::testing::PrintToString(caixas);
  ASSERT_NE(mdat, caixas.end()) << ::testing::PrintToString(caixas);
  // The iterators point into the list in file order, so this comparison says that the index comes
  // before the data and a player can start without reading to the end.
  EXPECT_LT(moov, mdat) << ::testing::PrintToString(caixas);
  EXPECT_EQ(std::count(caixas.begin(), caixas.end(), "moov"), 1);
  EXPECT_EQ(std::count(caixas.begin(), caixas.end(), "moof"), 0) << ::testing::PrintToString(caixas);

  // Each burst where the edit puts it: the first before any change, the
  // second after the cut (1 s) and the 2x second (0.5 s).
  const auto som = som_decodificado(o.arquivo);
  ASSERT_FALSE(som.empty());
  for (auto [origem, saida] : {std::pair{0.512, 0.512}, std::pair{5.013, 3.513}}) {
    // The search starts 0.1 s ahead of the expected time, so a burst that comes early is seen too.
    // If the fixture's tone itself reached 8000, the search would stop at once and miss by 0.1 s,
    // far outside the 1 ms allowed.
    const std::size_t de = std::size_t((saida - 0.1) * 48'000);
    std::size_t i = de;
    while (i < som.size() && std::abs(int(som[i])) < 8'000) ++i;
    ASSERT_LT(i, som.size()) << "no burst after " << saida - 0.1 << " s";
    EXPECT_NEAR(double(i) / 48'000.0, saida, 0.001) << "burst at source " << origem;
  }
  // The sound lasts as long as the picture, to within one AAC frame.
  EXPECT_NEAR(double(som.size()) / 48'000.0, 4.5, 1024.0 / 48'000.0);
  const std::string v = teste::saida_de(
      "ffprobe -v error -select_streams v:0 -show_entries stream=duration "
      "-of csv=p=0 '" +
      o.arquivo + "'");
  const std::string a = teste::saida_de(
      "ffprobe -v error -select_streams a:0 -show_entries stream=duration "
      "-of csv=p=0 '" +
      o.arquivo + "'");
  EXPECT_NEAR(std::stod(v), 4.5, 0.001) << v;
  // AAC holds 1024 samples per frame, about 21 ms at 48 kHz, so the sound can end up to one frame
  // away from the picture.
  EXPECT_NEAR(std::stod(a), std::stod(v), 1024.0 / 48'000.0) << a;
}

TEST_F(Exportacao_, AScreenVideoThatBreaksMidWayEndsInOneErrorAndLeavesNoTwin) {
  teste::Fixture f;
  // 20 s make 600 frames, long enough for the export to be still at work when the file is damaged
  // after the tenth.
  f.segundos = 20.0;
  abrir(f);
  const auto tela = pasta_.caminho / "proj/midia/tela.mp4";
  Mensagens m;
  const Opcoes o = opcoes("quebrado.mp4");
  bool havia_parcial = false;
  m.ao_receber([&](const std::string& msg) {
    auto v = json::analisar_valor(msg);
    // Acts once, at the first progress message of ten frames or more. The hook runs on the
    // export's own thread, so the export stands still while the file is overwritten.
    if (havia_parcial || !v || !v->campo("quadros") || v->campo("quadros")->numero()->como_f64() < 10) return;
    // Its second half turns to junk under the open reader, well past what
    // the reader has buffered.
    havia_parcial = std::filesystem::exists(caminho_parcial(o.arquivo));
    const auto tamanho = std::filesystem::file_size(tela);
    // Opening for both reading and writing does not truncate: the file keeps its size and
    // identity, so the reader that already has it open meets the junk.
    std::fstream arquivo(tela, std::ios::in | std::ios::out | std::ios::binary);
    arquivo.seekp(std::streamoff(tamanho / 2));
    // Computed as the size less its half, so an odd size is still filled to the last byte.
    const std::string lixo(tamanho - tamanho / 2, '\xff');
    arquivo.write(lixo.data(), std::streamsize(lixo.size()));
  });
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  // Shows that the twin did exist, without which its absence at the end would prove nothing about
  // the cleaning up.
  EXPECT_TRUE(havia_parcial);
  EXPECT_NE(
      fim.find(
          R"({"fase":"erro","quadros":0,"total":600,"restante":0.0,"velocidade":0.0,)"
          R"("arquivo":"quebrado.mp4","caminho":null,"erro":"the screen video of this project is damaged: )"),
      std::string::npos)
      << fim;
  const auto todas = m.todas();
  // Exactly one message may be something other than progress, so the error is not sent twice or
  // followed by another ending.
  EXPECT_EQ(std::count_if(
                todas.begin(), todas.end(),
                [](const std::string& t) { return t.find("\"fase\":\"exportando\"") == std::string::npos; }),
            1);
  // It got part of the way: the last progress told how far.
  ASSERT_GE(todas.size(), 2u);
  // The final message reports zero frames, so the progress reached has to be read from the one
  // before it.
  auto ultima = json::analisar_valor(todas[todas.size() - 2]);
  ASSERT_TRUE(ultima);
  const double feitos = ultima->campo("quadros")->numero()->como_f64();
  EXPECT_GE(feitos, 10);
  EXPECT_LT(feitos, 600);
  EXPECT_FALSE(std::filesystem::exists(o.arquivo));
  EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo)));
}

// A screen video damaged before the export: cut short or with flipped
// bytes. A read error still ends the export, but the message says which
// file is bad, in the user's language, without the library's code.
TEST_F(Exportacao_, ADamagedScreenVideoIsNamedInTheUsersLanguage) {
  struct Caso {
    const char* nome;
    double corte;  // the share kept, 1 = whole
    int trocados;  // bytes flipped from the middle on
  };
  for (const Caso c : {Caso{"90%", 0.9, 0}, Caso{"50%", 0.5, 0}, Caso{"100 bytes", 1.0, 100}}) {
    // A new folder for each case, because the damage is done to the video on disk and must not
    // carry over to the next.
    PastaTemporaria pasta;
    teste::Fixture f;
    f.segundos = 2.0;
    ASSERT_TRUE(teste::criar_projeto(pasta.caminho / "proj", f));
    const auto tela = pasta.caminho / "proj/midia/tela.mp4";
    const auto tamanho = std::filesystem::file_size(tela);
    if (c.corte < 1.0) std::filesystem::resize_file(tela, std::uintmax_t(double(tamanho) * c.corte));
    if (c.trocados) {
      std::fstream a(tela, std::ios::in | std::ios::out | std::ios::binary);
      for (int i = 0; i < c.trocados; ++i) {
        // Flips start a third of the way into the file and lie 37 bytes apart, so 100 of them
        // spread over some 3.7 kB instead of destroying one solid block.
        const auto pos = std::streamoff(tamanho / 3 + std::uintmax_t(i) * 37);
        a.seekg(pos);
        const int b = a.get();
        // A stream open for reading and writing needs a seek between a read and a write, and
        // reading has moved the position one byte on.
        a.seekp(pos);
        a.put(char(~b));
      }
    }
    auto p = ler_projeto((pasta.caminho / "proj").string());
    ASSERT_TRUE(p) << p.error().texto();
    *editor_->aberto.escrever() = ProjetoAberto{(pasta.caminho / "proj").string(), std::move(*p), nullptr};
    // Portuguese for the export alone. It goes back to English as soon as the final message is in,
    // before the continue below can leave the loop body early.
    IDIOMA_UI = 0;
    Mensagens m;
    const Opcoes o{FormatoExportacao::mp4, 180, 30, QualidadeExportacao::padrao,
                   (pasta.caminho / "d.mp4").string()};
    ASSERT_TRUE(exportar(o, m)) << c.nome;
    const std::string fim = m.final();
    IDIOMA_UI = 1;
    // Flipped bytes may land where the decoder copes: then nothing fails.
    if (c.trocados && fim.find("\"fase\":\"erro\"") == std::string::npos) continue;
    EXPECT_NE(fim.find("\"erro\":\"o vídeo de tela deste projeto está danificado"), std::string::npos)
        << c.nome << " " << fim;
    EXPECT_EQ(fim.find("(0x"), std::string::npos) << c.nome << " " << fim;
    EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo))) << c.nome;
  }
}

TEST_F(Exportacao_, CancellingLeavesNeitherTheFileNorItsTwin) {
  teste::Fixture f;
  abrir(f);
  Mensagens m;
  const Opcoes o = opcoes("c.mp4");
  // Cancels from inside the progress callback once ten frames are done, well short of the 180, so
  // the export is cancelled at work and not before it starts or after it ends. Later progress
  // messages may cancel again, which must do no harm.
  m.ao_receber([this](const std::string& msg) {
    if (msg.find("\"exportando\"") == std::string::npos) return;
    auto v = json::analisar_valor(msg);
    if (v && v->campo("quadros")->numero()->como_f64() >= 10) cancelar_exportacao(*estado_);
  });
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  // A cancelled export reports zero frames and no path, however far it got, while the total and
  // the file name stay.
  EXPECT_NE(
      fim.find(
          R"({"fase":"cancelado","quadros":0,"total":180,"restante":0.0,"velocidade":0.0,"arquivo":"c.mp4","caminho":null,"erro":null})"),
      std::string::npos)
      << fim;
  EXPECT_FALSE(std::filesystem::exists(o.arquivo));
  EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo)));
}

TEST_F(Exportacao_, OneExportAtATimeAndAnEndingJobLeavesANewerOnesFlag) {
  teste::Fixture f;
  abrir(f);
  Mensagens a, b, c;
  // Both jobs are held at their first progress message, so neither can end by itself and the order
  // of events below does not depend on speed.
  a.segurar(true);
  b.segurar(true);
  ASSERT_TRUE(exportar(opcoes("a.mp4"), a));
  // Without this wait, A might not yet have reached the point where it is parked.
  a.esperar_primeira();
  auto recusada = exportar(opcoes("x.mp4"), c);
  ASSERT_FALSE(recusada);
  EXPECT_EQ(recusada.error().texto(), "an export is already in progress");

  // Cancelled, A still finishing: B may start at once.
  cancelar_exportacao(*estado_);
  // Cancelling frees the slot at once, although A's thread is still parked and has cleaned nothing
  // up. For a while two jobs exist, each with its own flag.
  ASSERT_TRUE(exportar(opcoes("b.mp4"), b));
  b.esperar_primeira();
  // A ends now, while B holds the slot. An ending job that cleared the slot without checking whose
  // flag is there would leave B impossible to cancel and let a third export in.
  a.segurar(false);
  EXPECT_NE(a.final().find("\"cancelado\""), std::string::npos);
  // A's end left B's flag: B still blocks a third export and can be cancelled.
  recusada = exportar(opcoes("x.mp4"), c);
  ASSERT_FALSE(recusada);
  EXPECT_EQ(recusada.error().texto(), "an export is already in progress");
  cancelar_exportacao(*estado_);
  b.segurar(false);
  EXPECT_NE(b.final().find("\"cancelado\""), std::string::npos);
  // Both attempts on c were refused at the call, so its channel must have stayed silent.
  EXPECT_TRUE(c.todas().empty());
}

TEST_F(Exportacao_, NoOpenProjectWinsOverARunningExport) {
  *estado_->cancelar.travar() = std::make_shared<std::atomic<bool>>(false);  // one runs
  Mensagens m;
  // The slot is made to look taken and abrir is not called, so both refusals apply; the missing
  // project must be the one reported.
  auto r = exportar(opcoes("x.mp4"), m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "no project open");
}

// Every file under a folder with its bytes, links by their target.
std::map<std::string, std::string> conteudo(const std::filesystem::path& pasta) {
  // Keyed by relative path, so two snapshots compare equal whatever order the folder is listed in.
  std::map<std::string, std::string> r;
  for (auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
    const std::string nome = std::filesystem::relative(e.path(), pasta).string();
    // Tested first because is_regular_file follows links. Folders and FIFOs end up as "(other)"
    // without being opened, and opening a FIFO with no writer would block.
    if (e.is_symlink())
      r[nome] = "-> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      r[nome] = teste::saida_de("cat '" + e.path().string() + "'");
    else
      r[nome] = "(other)";
  }
  return r;
}

bool tem_gemeo(const std::filesystem::path& pasta) {
  for (auto& e : std::filesystem::recursive_directory_iterator(pasta))
    if (e.path().filename().string().ends_with(".parcial")) return true;
  return false;
}

TEST_F(Exportacao_, ADestinationInTheProjectRelativeEmptyOrNotAFileIsRefusedAndNothingIsWritten) {
  teste::Fixture f;
  f.segundos = 1.0;
  f.audio = false;
  abrir(f);
  const auto proj = pasta_.caminho / "proj";
  const auto fora = pasta_.caminho / "fora";
  std::filesystem::create_directories(fora / "pasta.mp4");
  // Things a destination may run into outside the project: a folder, a FIFO, a link to a project
  // file and a link to the project's media folder.
  ASSERT_EQ(::mkfifo((fora / "fifo.mp4").c_str(), 0600), 0);
  std::filesystem::create_symlink(proj / "projeto.json", fora / "link.mp4");
  std::filesystem::create_directory_symlink(proj / "midia", fora / "midia");
  // Taken before any attempt, so that a file added, changed or removed inside the project shows in
  // the comparison at the end.
  const auto antes = conteudo(proj);
  const std::string dentro = "the export destination is inside the project's folder";
  const std::string completo = "the export destination must be a full path";
  const std::string comum = "the export destination exists and is not a regular file";
  const struct {
    std::string destino, erro;
  } casos[] = {
      {(proj / "projeto.json").string(), dentro},
      {(proj / "midia/tela.mp4").string(), dentro},
      {(proj / "novo.mp4").string(), dentro},
      {(proj / "nova/pasta/x.mp4").string(), dentro},
      {proj.string(), dentro},
      {(proj / "midia/..").string() + "/projeto.json", dentro},
      {(fora / "midia/tela.mp4").string(), dentro},
      {(fora / "link.mp4").string(), dentro},
      {(fora / ".." / "proj" / "x.mp4").string(), dentro},
      {"", completo},
      {"x.mp4", completo},
      {"./proj/projeto.json", completo},
      {(fora / "pasta.mp4").string(), comum},
      {(fora / "fifo.mp4").string(), comum},
      {"/dev/null", comum},
  };
  for (const auto& c : casos) {
    Mensagens m;
    auto r = exportar({FormatoExportacao::mp4, 180, 30, QualidadeExportacao::padrao, c.destino}, m);
    ASSERT_FALSE(r) << c.destino;
    // A prefix check: the message starts with the reason and goes on with the path.
    EXPECT_EQ(r.error().texto().rfind(c.erro, 0), 0u) << c.destino << ": " << r.error().texto();
    EXPECT_TRUE(m.todas().empty()) << c.destino;
  }
  EXPECT_EQ(conteudo(proj), antes);
  EXPECT_TRUE(std::filesystem::is_directory(fora / "pasta.mp4"));
  EXPECT_FALSE(tem_gemeo(pasta_.caminho));
  // The twins of the empty and the relative destination would land in the working folder, which
  // the search of the temporary folder doesn't cover.
  EXPECT_FALSE(std::filesystem::exists(".parcial"));
  EXPECT_FALSE(std::filesystem::exists("x.mp4.parcial"));
  EXPECT_FALSE(estado_->cancelar.travar()->get());  // a refused export never took the slot

  IDIOMA_UI = 0;
  Mensagens m;
  auto r = exportar({FormatoExportacao::mp4, 180, 30, QualidadeExportacao::padrao, ""}, m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "o destino da exportação deve ser um caminho completo: \"\"");
  // Beside the project, in a folder of its own name's prefix, is outside.
  IDIOMA_UI = 1;
  const Opcoes o = opcoes("proj.mp4");
  // m can be used again because the refused export above sent it nothing; otherwise final() could
  // answer with an old message. The name proj.mp4 begins with the project folder's own path as
  // text, so the check must compare whole path parts.
  ASSERT_TRUE(exportar(o, m));
  EXPECT_NE(m.final().find("\"concluido\""), std::string::npos);
  EXPECT_EQ(conteudo(proj), antes);
}

// A screen video that is a FIFO, a link to /dev/zero or a folder: the
// export ends at once with an error naming the file, cancelled or not.
TEST_F(Exportacao_, AScreenVideoThatIsNoRegularFileEndsTheExportAtOnce) {
  teste::Fixture f;
  f.segundos = 1.0;
  f.audio = false;
  abrir(f);
  const auto tela = pasta_.caminho / "proj" / "midia" / "tela.mp4";
  int n = 0;
  for (int tipo = 0; tipo < 3; ++tipo) {
    for (bool cancelar : {false, true}) {
      // Removes what the previous round left, be it FIFO, link or folder; a link is removed
      // without touching its target.
      std::filesystem::remove_all(tela);
      // Opening a FIFO for reading blocks until somebody writes, and /dev/zero has no end, so a
      // plain open or read could hang. The five-second bound below catches that.
      if (tipo == 0) ASSERT_EQ(::mkfifo(tela.c_str(), 0600), 0);
      if (tipo == 1) std::filesystem::create_symlink("/dev/zero", tela);
      if (tipo == 2) std::filesystem::create_directory(tela);
      const std::string caso = std::to_string(tipo) + (cancelar ? " cancelled" : "");
      Mensagens m;
      const auto inicio = std::chrono::steady_clock::now();
      ASSERT_TRUE(exportar(opcoes("h" + std::to_string(++n) + ".mp4"), m)) << caso;
      if (cancelar) cancelar_exportacao(*estado_);
      const std::string fim = m.final();
      EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5)) << caso;
      // The cancellation races with the failure, so a cancelled run may end either way; an error
      // must still carry the expected text.
      if (cancelar && fim.find("\"cancelado\"") != std::string::npos) continue;
      EXPECT_NE(fim.find("\"fase\":\"erro\""), std::string::npos) << caso << ": " << fim;
      // A link out of the project is refused before it is opened, as a name
      // that leaves the project is; the others are opened and refused.
      const std::string esperado = tipo == 1 ? "midia/tela.mp4" : tela.string() + ": not a regular file";
      EXPECT_NE(fim.find(esperado), std::string::npos) << caso << ": " << fim;
    }
  }
  EXPECT_FALSE(tem_gemeo(pasta_.caminho));
}

TEST_F(Exportacao_, AnExistingFileIsReplaced) {
  teste::Fixture f;
  f.segundos = 1.0;
  abrir(f);
  const Opcoes o = opcoes("velho.mp4");
  std::ofstream(o.arquivo) << "velho";
  Mensagens m;
  ASSERT_TRUE(exportar(o, m));
  EXPECT_NE(m.final().find("\"concluido\""), std::string::npos);
  // The old file held five bytes, so anything over 1000 shows that the new content took its place.
  EXPECT_GT(std::filesystem::file_size(o.arquivo), 1000u);
}

TEST_F(Exportacao_, GifDecodesToTheKeptFramesWithTheirTimes) {
  teste::Fixture f;
  f.segundos = 4.0;
  f.audio = false;
  f.edicao.cortes = {{1, 2}};
  // The pieces give 30 frames at normal speed, 15 at 2x and 60 at 0.5x, 105 in all. In the slowed
  // piece a source frame is shown for about two output frames, which is what exercises the merging
  // of repeats.
  f.edicao.velocidades = {{2, 3, 2}, {3, 4, 0.5}};
  abrir(f);
  Mensagens m;
  const Opcoes o = opcoes_gif("Aula 1.gif", 180, 60);  // 60 asks for more than a GIF takes: 30
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  // Kept: 1 s, 1 s at 2x, 1 s at 0.5x: 3.5 s at 30 fps.
  EXPECT_NE(fim.find(R"("fase":"concluido","quadros":105,"total":105,)"), std::string::npos) << fim;
  EXPECT_NE(fim.find(R"("arquivo":"Aula 1.gif","caminho":")" + o.arquivo + R"(","erro":null})"),
            std::string::npos)
      << fim;
  EXPECT_NE(m.todas().at(0).find(R"({"fase":"exportando","quadros":1,"total":105,)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo)));

  // Output frames that show the same source frame are one GIF frame.
  const auto esperados = quadros_esperados(f.edicao, f.segundos, 30, 30);
  ASSERT_EQ(esperados.size(), 105u);
  std::vector<std::pair<int, int>> grupos;  // source frame, output frames
  // Joins only neighbours that show the same source frame, counting how many output frames the
  // group lasts.
  for (int k : esperados)
    if (!grupos.empty() && grupos.back().first == k)
      ++grupos.back().second;
    else
      grupos.push_back({k, 1});

  const auto g = ler(o.arquivo);
  EXPECT_EQ(g.extensao_laco.size(), 19u);
  EXPECT_TRUE(g.trailer);
  ASSERT_EQ(g.quadros.size(), grupos.size());
  double acumulado = 0;
  int soma = 0;
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    // GIF delays are whole hundredths of a second, so the running time is rounded and not each
    // delay. Three groups of one frame end at 3.33, 6.67 and 10, giving delays of 3, 4 and 3;
    // rounding each by itself would give 9 and let the picture drift.
    const double t1 = acumulado + grupos[i].second * 100.0 / 30.0;
    EXPECT_EQ(g.quadros[i].atraso, int(std::round(t1) - std::round(acumulado))) << i;
    acumulado = t1;
    soma += g.quadros[i].atraso;
  }
  // 3.5 s in hundredths: the rounding must not change the total length.
  EXPECT_EQ(soma, 350);

  // ffmpeg's own decoding: one picture per GIF frame, the centre pixel's
  // colour naming the source frame.
  const std::string bruto = teste::saida_de("ffmpeg -v error -i '" + o.arquivo +
                                            "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  const std::size_t tam = 320 * 180 * 3;
  // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, so exactly
  // one comes out per GIF frame.
  ASSERT_EQ(bruto.size(), tam * grupos.size());
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    const auto* px = reinterpret_cast<const unsigned char*>(bruto.data() + i * tam + (90 * 320 + 160) * 3);
    const int k = grupos[i].first;
    // The fixture paints source frame k with red 16 * (k % 16) + 8 and green 16 * (k / 16) + 8:
    // frame 37 is red 88, green 40. A tolerance of 6 stays under half a step of 16, so
    // neighbouring frames can't be confused after the palette's rounding.
    EXPECT_NEAR(px[0], 16 * (k % 16) + 8, 6) << "frame " << i;
    EXPECT_NEAR(px[1], 16 * (k / 16) + 8, 6) << "frame " << i;
    EXPECT_NEAR(px[2], 128, 6) << "frame " << i;
  }
}

TEST_F(Exportacao_, GifAStillRecordingIsOneFrameForItsWholeLength) {
  teste::Fixture f;
  f.segundos = 10.0;
  f.audio = false;
  f.parado = true;
  abrir(f);
  Mensagens m;
  const Opcoes o = opcoes_gif("parado.gif", 180, 15);
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  EXPECT_NE(fim.find(R"("fase":"concluido","quadros":150,"total":150,)"), std::string::npos) << fim;
  const auto g = ler(o.arquivo);
  // 150 equal output frames collapse into one picture lasting 1000 hundredths, 10 s, and it covers
  // the whole canvas.
  ASSERT_EQ(g.quadros.size(), 1u);
  EXPECT_EQ(g.quadros[0].atraso, 1000);
  EXPECT_EQ(std::tuple(g.quadros[0].x, g.quadros[0].y, g.quadros[0].largura, g.quadros[0].altura),
            std::tuple(0, 0, 320, 180));
}

TEST_F(Exportacao_, GifASizeTheFormatCannotHoldIsRefusedBeforeAnyFile) {
  teste::Fixture f;
  f.segundos = 1.0;
  f.audio = false;
  abrir(f);
  Mensagens m;
  // GIF stores width and height in 16 bits, at most 65535, so this height is the first that
  // doesn't fit. The call itself succeeds and the refusal comes as the final message.
  const Opcoes o = opcoes_gif("alto.gif", 65'536, 15);
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  EXPECT_NE(fim.find(R"({"fase":"erro","quadros":0,"total":15,)"), std::string::npos) << fim;
  EXPECT_NE(fim.find(R"("erro":"size too large for GIF"})"), std::string::npos) << fim;
  EXPECT_FALSE(std::filesystem::exists(o.arquivo));
  EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo)));
}

TEST_F(Exportacao_, GifCancellingLeavesNeitherTheFileNorItsTwin) {
  teste::Fixture f;
  f.audio = false;
  abrir(f);
  Mensagens m;
  const Opcoes o = opcoes_gif("c.gif", 180, 30);
  bool havia_parcial = false;
  m.ao_receber([&](const std::string& msg) {
    if (msg.find("\"exportando\"") == std::string::npos) return;
    auto v = json::analisar_valor(msg);
    // Only the first message of ten frames or more acts. It notes that the twin exists before
    // cancelling, so its absence afterwards shows that it was removed.
    if (v && v->campo("quadros")->numero()->como_f64() >= 10 && !havia_parcial) {
      havia_parcial = std::filesystem::exists(caminho_parcial(o.arquivo));
      cancelar_exportacao(*estado_);
    }
  });
  ASSERT_TRUE(exportar(o, m));
  const std::string fim = m.final();
  EXPECT_TRUE(havia_parcial);
  EXPECT_NE(
      fim.find(
          R"({"fase":"cancelado","quadros":0,"total":180,"restante":0.0,"velocidade":0.0,"arquivo":"c.gif","caminho":null,"erro":null})"),
      std::string::npos)
      << fim;
  EXPECT_FALSE(std::filesystem::exists(o.arquivo));
  EXPECT_FALSE(std::filesystem::exists(caminho_parcial(o.arquivo)));
}

}  // namespace
}  // namespace nodi

namespace nodi {
namespace {

// Every writer with a twin, the twin planted as a link to a file outside:
// the outside file stays byte for byte, the result is a regular file.
TEST_F(Exportacao_, NoTwinIsWrittenThroughALinkPlantedAtItsName) {
  teste::Fixture f;
  f.segundos = 1.0;
  abrir(f);
  const std::filesystem::path proj = pasta_.caminho / "proj";
  std::filesystem::create_directories(proj / "cache");
  // Each case runs one writer and names the twin it uses and the file it must leave. The twin
  // names have to match those the writers build, or the link would be planted where nobody writes.
  struct Caso {
    const char* nome;
    std::filesystem::path gemeo, resultado;
    std::function<bool()> rodar;
  } casos[] = {
      {"save", proj / "projeto.json.tmp", proj / "projeto.json",
       [&] {
         const Projeto p = editor_->aberto.ler()->value().projeto;
         return bool(salvar_projeto(p, proj.string()));
       }},
      {"noise suppression", proj / "cache/sistema-sem-ruido.parcial", proj / "cache/sistema-sem-ruido.wav",
       [&] {
         return bool(remover_ruido((proj / "midia/sistema.wav").string(),
                                   (proj / "cache/sistema-sem-ruido.wav").string()));
       }},
      {"stretch", proj / "cache/vel-sistema-0-500-200.parcial", proj / "cache/vel-sistema-0-500-200.wav",
       [&] { return bool(esticar_trecho((proj / "midia/sistema.wav").string(), proj.string(), 0, 0.5, 2)); }},
      {"mp4 export", pasta_.caminho / "out.mp4.parcial", pasta_.caminho / "out.mp4",
       [&] {
         // The messages live in this lambda, and && makes it wait for the final one before they go
         // out of scope.
         Mensagens m;
         return exportar(opcoes("out.mp4"), m) && m.final().find("\"concluido\"") != std::string::npos;
       }},
      {"gif export", pasta_.caminho / "out.gif.parcial", pasta_.caminho / "out.gif",
       [&] {
         Mensagens m;
         return exportar(opcoes_gif("out.gif", 90, 10), m) &&
                m.final().find("\"concluido\"") != std::string::npos;
       }},
  };
  const std::filesystem::path fora = pasta_.caminho / "fora.txt";
  const std::string sentinela = "do not touch\n";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    { std::ofstream(fora, std::ios::binary) << sentinela; }
    // Each round starts afresh: the outside file is rewritten, any twin is removed and the link
    // planted. Removing a link leaves its target alone.
    std::filesystem::remove(c.gemeo);
    std::filesystem::create_symlink(fora, c.gemeo);
    EXPECT_TRUE(c.rodar());
    // A writer that opened the planted link would have replaced this text with its own output.
    EXPECT_EQ(ler_arquivo(fora.string()).value_or(""), sentinela);
    // symlink_status does not follow links, so a result that is itself a link to a regular file
    // would fail here. In the same way, a twin left behind as a link would be seen below.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.resultado)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.gemeo)));
  }
}

// The screen video as a link to a video elsewhere, or the media folder as
// a link out: the export never reads it.
TEST_F(Exportacao_, AScreenVideoLinkedFromOutsideIsNotRead) {
  teste::Fixture f;
  f.segundos = 1.0;
  f.audio = false;
  abrir(f);
  const std::filesystem::path proj = pasta_.caminho / "proj", fora = pasta_.caminho / "fora";
  std::filesystem::create_directories(fora);
  // The real media moves outside and stays intact, so an error below comes from the link and not
  // from a missing or damaged video.
  std::filesystem::rename(proj / "midia", fora / "midia");
  for (const bool pasta : {false, true}) {
    SCOPED_TRACE(pasta ? "midia a link" : "tela.mp4 a link");
    // In the second round this clears the folder holding the link. remove_all deletes links
    // without following them, so the video outside survives.
    std::filesystem::remove_all(proj / "midia");
    if (pasta) {
      std::filesystem::create_directory_symlink(fora / "midia", proj / "midia");
    } else {
      std::filesystem::create_directories(proj / "midia");
      std::filesystem::create_symlink(fora / "midia/tela.mp4", proj / "midia/tela.mp4");
    }
    Mensagens m;
    const Opcoes o = opcoes(pasta ? "b.mp4" : "a.mp4");
    ASSERT_TRUE(exportar(o, m));
    const std::string fim = m.final();
    EXPECT_NE(fim.find("\"erro\""), std::string::npos) << fim;
    EXPECT_FALSE(std::filesystem::exists(o.arquivo));
  }
}

// The destination is a local file whatever it looks like: a URL or a pipe
// reaches no network and no descriptor.
TEST_F(Exportacao_, ADestinationThatLooksLikeAUrlIsOnlyAFileName) {
  teste::Fixture f;
  f.segundos = 1.0;
  abrir(f);
  const int ouvinte = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(ouvinte, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays zero, which lets the system pick a free one; getsockname then reads back which.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(ouvinte, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ouvinte, 4), 0);
  socklen_t n = sizeof a;
  ASSERT_EQ(::getsockname(ouvinte, reinterpret_cast<sockaddr*>(&a), &n), 0);
  const int porta = ntohs(a.sin_port);
  // Relative names land in the working folder: this test's own.
  const std::string antes = std::filesystem::current_path().string();
  // The working folder belongs to the whole process, so it is put back at the end of the test.
  ASSERT_EQ(::chdir(pasta_.caminho.c_str()), 0);
  for (const std::string destino : {fmt::format("http://127.0.0.1:{}/upload/x.mp4", porta),
                                    fmt::format("tcp://127.0.0.1:{}", porta), std::string("pipe:1")}) {
    SCOPED_TRACE(destino);
    Opcoes o = opcoes("x.mp4");
    o.arquivo = destino;
    Mensagens m;
    const auto r = exportar(o, m);
    // Either ending is accepted, an immediate refusal or an export that runs. Waiting for the
    // final message also makes sure the job is over before the listener is checked.
    const std::string fim = r ? m.final() : r.error().texto();
    pollfd p{ouvinte, POLLIN, 0};
    // A listening socket turns readable when a connection comes in, so zero after 200 ms means
    // nobody connected.
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "a connection was made";
    // Written at all, it is the local file of that (relative) name.
    if (fim.find("\"concluido\"") != std::string::npos)
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(destino))) << fim;
  }
  ::close(ouvinte);
  ASSERT_EQ(::chdir(antes.c_str()), 0);
}

}  // namespace
}  // namespace nodi

namespace nodi {
namespace {

// Every hostile input and fault of a file met at work, and the exact
// message the user reads in Portuguese: the file or folder named, a
// translated context before any text of the system, no library code.
TEST_F(Exportacao_, EachFaultOfAFileHasItsMessageInPortuguese) {
  namespace fs = std::filesystem;
  teste::Fixture f;
  f.segundos = 2.0;
  abrir(f);
  IDIOMA_UI = 0;
  const fs::path proj = pasta_.caminho / "proj", fora = pasta_.caminho / "fora";
  fs::create_directories(fora / "pasta.mp4");
  ASSERT_EQ(::mkfifo((fora / "fifo.mp4").c_str(), 0600), 0);
  const Projeto original = editor_->aberto.ler()->value().projeto;
  const std::string tela = (proj / "midia/tela.mp4").string();
  const std::string guardada = (pasta_.caminho / "tela-guardada.mp4").string();
  // A good copy outside the project, from which the cases that replace the screen video restore
  // it.
  fs::copy_file(tela, guardada);

  // The export's answer, or the error of its final message.
  const auto exportar_para = [&](const std::string& destino) -> std::string {
    Mensagens m;
    auto r = exportar({FormatoExportacao::mp4, 180, 30, QualidadeExportacao::padrao, destino}, m);
    if (!r) return r.error().texto();
    auto v = json::analisar_valor(m.final());
    if (!v || !v->campo("erro") || !v->campo("erro")->texto()) return "(sem erro)";
    return std::string(*v->campo("erro")->texto());
  };
  // The screen video replaced by `trocar`, then an export.
  const auto com_tela = [&](std::function<void()> trocar) {
    // trocar is captured by value because it is a parameter that ends with this call, while the
    // returned function runs later. The other captures are references to the test's own variables,
    // which last.
    return [&, trocar] {
      fs::remove_all(tela);
      trocar();
      const std::string r = exportar_para((pasta_.caminho / "saida.mp4").string());
      // The good video goes back after each case, since later ones export the same project.
      fs::remove_all(tela);
      fs::copy_file(guardada, tela);
      return r;
    };
  };
  // Uses a folder of its own, so the project open in the editor is not touched, and deletes it
  // before returning.
  const auto projeto_json_como = [&](std::function<void(const fs::path&)> trocar) {
    return [&, trocar] {
      const fs::path p = pasta_.caminho / "outro";
      fs::create_directories(p);
      trocar(p / "projeto.json");
      auto r = ler_projeto(p.string());
      fs::remove_all(p);
      return r ? std::string("(lido)") : r.error().texto();
    };
  };
  // The damaged cursor file is removed again afterwards, or it would be found by the exports of
  // later cases.
  const auto cursor_como = [&](std::function<void(const fs::path&)> trocar) {
    return [&, trocar] {
      const fs::path p = proj / "midia/cursor.bin";
      trocar(p);
      auto r = ler_cursor_bin(p.string());
      fs::remove(p);
      return r ? std::string("(lido)") : r.error().texto();
    };
  };
  const std::string comum = "o destino da exportação existe e não é um arquivo comum: ";
  const std::string pontos =
      "o caminho do projeto não pode ter partes \"..\": " + (pasta_.caminho / "a.nodi/../proj").string();
  const std::string json_comum =
      "ler projeto.json: " + (pasta_.caminho / "outro/projeto.json").string() + ": não é um arquivo comum";
  const std::string cursor_comum = (proj / "midia/cursor.bin").string() + ": não é um arquivo comum";
  // A case runs its fault and answers the text the user would see. The whole message is compared,
  // path included, so any change of wording fails here.
  const struct Caso {
    const char* nome;
    std::function<std::string()> rodar;
    std::string mensagem;
  } casos[] = {
      {"destination empty", [&] { return exportar_para(""); },
       "o destino da exportação deve ser um caminho completo: \"\""},
      {"destination relative", [&] { return exportar_para("x.mp4"); },
       "o destino da exportação deve ser um caminho completo: \"x.mp4\""},
      {"destination inside the project", [&] { return exportar_para((proj / "x.mp4").string()); },
       "o destino da exportação fica dentro da pasta do projeto: " + (proj / "x.mp4").string()},
      {"destination a folder", [&] { return exportar_para((fora / "pasta.mp4").string()); },
       comum + (fora / "pasta.mp4").string()},
      {"destination a FIFO", [&] { return exportar_para((fora / "fifo.mp4").string()); },
       comum + (fora / "fifo.mp4").string()},
      {"destination a device", [&] { return exportar_para("/dev/null"); }, comum + "/dev/null"},
      {"a project path with ..",
       [&] {
         // If the path were accepted, the project all the other cases use would be deleted.
         auto r = excluir_projeto((pasta_.caminho / "a.nodi/../proj").string(), [] { return true; });
         return r ? std::string("(excluído)") : r.error().texto();
       },
       pontos},
      {"a project renamed through ..",
       [&] {
         auto r = renomear_projeto((pasta_.caminho / "a.nodi/../proj").string(), "novo");
         return r ? std::string("(renomeado)") : r.error().texto();
       },
       pontos},
      {"projeto.json a FIFO",
       projeto_json_como([](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }), json_comum},
      {"projeto.json a folder", projeto_json_como([](const fs::path& p) { fs::create_directory(p); }),
       json_comum},
      {"projeto.json a device",
       projeto_json_como([](const fs::path& p) { fs::create_symlink("/dev/zero", p); }), json_comum},
      {"tela.mp4 a FIFO", com_tela([&] { ASSERT_EQ(::mkfifo(tela.c_str(), 0600), 0); }),
       "abrir gravação: " + tela + ": não é um arquivo comum"},
      {"tela.mp4 a folder", com_tela([&] { fs::create_directory(tela); }),
       "abrir gravação: " + tela + ": não é um arquivo comum"},
      {"tela.mp4 cut to half", com_tela([&] {
         fs::copy_file(guardada, tela);
         fs::resize_file(tela, fs::file_size(tela) / 2);
       }),
       "o vídeo de tela deste projeto está danificado: " + tela +
           ": Invalid data found when processing input"},
      {"cursor.bin a FIFO", cursor_como([](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }),
       cursor_comum},
      {"cursor.bin a folder", cursor_como([](const fs::path& p) { fs::create_directory(p); }), cursor_comum},
      {"a full disk during the export",
       [&] {
         // By default this signal ends the process when a write passes the file size limit.
         // Ignored, it lets the write fail with an ordinary error, which the export can report.
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit antes{};
         ::getrlimit(RLIMIT_FSIZE, &antes);
         // Only the soft limit drops, to 20,000 bytes per file; the hard limit stays, so the
         // process may raise it back. Until then the limit applies to every file the process
         // writes, so nothing else should be written in between.
         const rlimit limite{20'000, antes.rlim_max};
         ::setrlimit(RLIMIT_FSIZE, &limite);
         const std::string r = exportar_para((pasta_.caminho / "cheio.mp4").string());
         ::setrlimit(RLIMIT_FSIZE, &antes);
         std::signal(SIGXFSZ, SIG_DFL);
         return r;
       },
       "gravar o arquivo exportado " + (pasta_.caminho / "cheio.mp4").string() +
           ": File too large (os error 27)"},
      {"miniatura of an unknown tipo",
       [&] {
         Aplicacao app;
         return teste::chamar(app, cmd_miniatura, "miniatura", R"({"tipo":"Monitor","id":0,"largura":64})");
       },
       "E\"tipo de fonte desconhecido\""},
      {"a picture past 8192 px",
       [&] {
         // 9000 pixels wide is past the limit of 8192, while the height of 8 keeps the file tiny
         // and shows that one side is enough for a refusal.
         const std::string png = (pasta_.caminho / "larga.png").string();
         if (std::system(
                 ("ffmpeg -v error -y -f lavfi -i color=s=9000x8 -frames:v 1 '" + png + "'").c_str()) != 0)
           return std::string("(ffmpeg)");
         auto r = importar_imagem(*editor_, png, nullptr);
         return r ? std::string("(importada)") : r.error().texto();
       },
       "imagem grande demais: 9000x8 (no máximo 8192 px de lado)"},
  };
  // The cases share one project and run in order, so one that changes its files must put them back
  // before it returns.
  for (const Caso& c : casos) {
    const std::string r = c.rodar();
    EXPECT_EQ(r, c.mensagem) << c.nome;
    EXPECT_EQ(r.find("(0x"), std::string::npos) << c.nome;
  }
  *editor_->aberto.escrever() = ProjetoAberto{proj.string(), clonar_projeto(original), nullptr};
}

}  // namespace
}  // namespace nodi
