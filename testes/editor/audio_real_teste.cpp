// The preview audio for real: plain HTTP requests against the media server's
// "nodiaudio" path, ffprobe on a rendered mix, and the page's <audio>
// playing a long mix from the server and seeking in it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "editor/mixagem.h"
#include "app/comandos/audio_previa.h"
#include "pagina_apoio.h"
#include "pasta_temporaria.h"
#include "plataforma/servidor_midia.h"
#include "wav_apoio.h"

namespace nodi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using teste::pedir;

// Returns what follows the first blank line. The + 4 skips the "\r\n\r\n" itself, so the reply
// must contain one.
std::string corpo(const std::string& resposta) {
  return resposta.substr(resposta.find("\r\n\r\n") + 4);
}

// Runs the command through the shell and gathers its standard output in pieces of up to 511
// characters. The exit status is dropped and a failed popen gives an empty string, so a caller
// notices trouble only by the text it looks for being absent.
std::string saida_de(const std::string& cmd) {
  std::string r;
  FILE* f = ::popen(cmd.c_str(), "r");
  char b[512];
  while (f && std::fgets(b, sizeof b, f)) r += b;
  if (f) ::pclose(f);
  return r;
}

// Builds a plan with a single stretch whose two optional sources are empty, so a mix of any length
// needs no media file. The stretch and total_quadros must carry the same frame count.
std::shared_ptr<const PlanoMixagem> plano_silencioso(std::uint64_t quadros) {
  auto p = std::make_shared<PlanoMixagem>();
  p->trechos.push_back({std::nullopt, std::nullopt, 0, 0, quadros, 1.0});
  p->total_quadros = quadros;
  return p;
}

// The server and the editor state are shared by the whole suite, so each test that depends on what
// is open must set it first.
class AudioReal : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto s = plataforma::ServidorMidia::iniciar();
    ASSERT_TRUE(s) << s.error().texto();
    // Giving up ownership keeps the server alive once s goes out of scope; the raw pointer then
    // stays valid for every test.
    servidor = std::move(*s).release();
    estado = std::make_shared<EstadoEditor>();
    ligar_audio_previa(estado, *servidor);
  }
  // Left to the process's end: request threads may still post to it.
  static void TearDownTestSuite() {}

  // Replaces whatever project is open, straight in the shared state. The folder "/nada" need not
  // exist, because the silent plans name no file to read in it.
  void abrir(std::shared_ptr<const PlanoMixagem> plano) {
    Projeto p;
    p.gravacoes.emplace_back();
    *estado->aberto.escrever() = ProjetoAberto{"/nada", std::move(p), std::move(plano)};
  }
  // The Host value must carry the port and the numeric address; PedidosHttp shows another name
  // being refused.
  std::string host() const { return fmt::format("127.0.0.1:{}", servidor->porta()); }
  // Cuts the scheme and host off the server's address, keeping the path with its token, which is
  // what a raw request line needs.
  std::string caminho() const {
    const std::string e = servidor->endereco_audio();
    return e.substr(e.find("/nodiaudio/"));
  }

  static plataforma::ServidorMidia* servidor;
  static std::shared_ptr<EstadoEditor> estado;
};
plataforma::ServidorMidia* AudioReal::servidor = nullptr;
std::shared_ptr<EstadoEditor> AudioReal::estado;

TEST_F(AudioReal, PedidosHttp) {
  // Another test of the suite may have left a project open, so the "nothing open" case has to be
  // forced.
  estado->aberto.escrever()->reset();
  auto r = pedir(servidor->porta(), caminho() + "?v=1", host());
  // rfind with position 0 can match only at the start, so this is a prefix test on the status
  // line.
  EXPECT_EQ(r.rfind("HTTP/1.0 404", 0), 0u) << r.substr(0, 100);
  EXPECT_TRUE(corpo(r).empty());

  abrir(plano_silencioso(480000));
  // No Range header is sent here, yet the answer is a 206 that covers the whole file.
  r = pedir(servidor->porta(), caminho() + "?v=3", host());
  ASSERT_EQ(r.rfind("HTTP/1.0 206", 0), 0u) << r.substr(0, 200);
  // 480000 frames x 2 channels x 2 bytes = 1920000, plus the 44-byte WAV header.
  EXPECT_EQ(corpo(r).size(), 1920044u);
  const auto cabecalhos = r.substr(0, r.find("\r\n\r\n"));
  EXPECT_NE(cabecalhos.find("Content-Range: bytes 0-1920043/1920044"), std::string::npos) << cabecalhos;
  EXPECT_NE(cabecalhos.find("Content-Length: 1920044"), std::string::npos);
  EXPECT_NE(cabecalhos.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_EQ(cabecalhos.find("Access-Control-Allow-Origin: *"), std::string::npos);
  // A header that is absent gives npos, the largest value, so this chain proves presence as well
  // as order: Content-Range was already found above.
  EXPECT_LT(cabecalhos.find("Content-Type: audio/wav"), cabecalhos.find("Accept-Ranges"));
  EXPECT_LT(cabecalhos.find("Accept-Ranges"), cabecalhos.find("Content-Range"));
  EXPECT_EQ(corpo(r).substr(0, 4), "RIFF");

  // An open range runs to the last byte: 1920044 - 1048576 = 871468 bytes.
  r = pedir(servidor->porta(), caminho(), host(), "Range: bytes=1048576-\r\n");
  EXPECT_NE(r.find("Content-Range: bytes 1048576-1920043/1920044"), std::string::npos);
  EXPECT_EQ(corpo(r).size(), 871468u);
  r = pedir(servidor->porta(), caminho(), host(), "Range: bytes=1920044-\r\n");
  EXPECT_EQ(r.rfind("HTTP/1.0 416", 0), 0u);
  EXPECT_NE(r.find("Content-Range: bytes */1920044"), std::string::npos);
  EXPECT_TRUE(corpo(r).empty());
  // Another origin cannot read it: no other token, no other host name.
  EXPECT_EQ(pedir(servidor->porta(), "/nodiaudio/0000/mix.wav", host()).rfind("HTTP/1.0 404", 0), 0u);
  // The path and token are right here, so the 403 comes from the Host value alone.
  EXPECT_EQ(pedir(servidor->porta(), caminho(), "localhost").rfind("HTTP/1.0 403", 0), 0u);
  EXPECT_EQ(
      pedir(servidor->porta(), caminho(), host(), "Origin: http://evil.example\r\n").find("Access-Control"),
      std::string::npos);
}

// Ten seconds with 3 s to 5 s at double speed: 3 + 2/2 + 5 = 9 s, or 432000 frames at 48 kHz.
TEST_F(AudioReal, MixDeDezSegundosComDoisXDuraNove) {
  PastaTemporaria t;
  fs::create_directories(t.caminho / "midia");
  std::vector<std::int16_t> mic(10 * 48000);
  for (std::size_t i = 0; i < mic.size(); ++i)
    mic[i] = teste::q16(0.3 * std::sin(2 * M_PI * 440 * double(i) / 48000));
  teste::escrever_wav((t.caminho / "midia/microfone.wav").string(), 1, 48000, mic);
  // Stereo samples are interleaved, so 480000 frames take twice as many values.
  teste::escrever_wav((t.caminho / "midia/sistema.wav").string(), 2, 48000,
                      std::vector<std::int16_t>(2 * 480000, 0));
  Gravacao g;
  g.duracao = 10;
  g.microfone = MidiaAudio{"midia/microfone.wav", "", 1, 48000};
  g.sistema = MidiaAudio{"midia/sistema.wav", "", 2, 48000};
  Edicao e;
  e.velocidades = {{3, 5, 2}};
  const auto plano = montar_mixagem(t.caminho.string(), g, e);
  // The upper bound lies far past the end; the render stops at the end of the plan, as the 9 s
  // measured below show.
  auto bytes = renderizar_mixagem(plano, 0, UINT64_MAX);
  ASSERT_TRUE(bytes);
  const auto arquivo = (t.caminho / "mix.wav").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffprobe reads it.
  std::ofstream(arquivo, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Needs ffprobe on the PATH; without it the text is empty and the checks below fail. nw=1 drops
  // the section wrappers, leaving plain key=value lines.
  const auto info = saida_de(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration -of "
      "default=nw=1 '" +
      arquivo + "'");
  EXPECT_NE(info.find("codec_name=pcm_s16le"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_NE(info.find("duration=9.000000"), std::string::npos) << info;
}

TEST_F(AudioReal, PaginaTocaEBuscaNoMix) {
  // 600 s is 28800000 frames, about 115 MB of samples, so a jump to 500 s lands far beyond what
  // the first seconds of playing need.
  abrir(plano_silencioso(600ull * 48000));
  teste::PaginaTeste pagina;
  ASSERT_TRUE(pagina.abrir());
  // The page jumps to 500 s and plays on for 8 s; the 60 s limit leaves room for loading and
  // seeking.
  const std::string relatorio = pagina.cenario(
      nlohmann::json{
          {"nome", "audio"}, {"url", servidor->endereco_audio() + "?v=1"}, {"ate", 500}, {"segundos", 8}},
      std::chrono::seconds(60));
  std::printf("page: %s\n", relatorio.c_str());
  // With exceptions off, a malformed report becomes a discarded value, and the assertion can print
  // its text instead of the test dying on a throw.
  const auto r = nlohmann::json::parse(relatorio, nullptr, false);
  ASSERT_FALSE(r.is_discarded()) << relatorio;
  EXPECT_NEAR(r["duracao"].get<double>(), 600.0, 0.01) << relatorio;
  EXPECT_GE(r["depois_do_salto"].get<double>(), 499.9) << relatorio;
  // Past the first 1 MiB (5.46 s) after the seek: the player keeps getting audio.
  EXPECT_GT(r["agora"].get<double>(), 506.0) << relatorio;
}

}  // namespace
}  // namespace nodi
