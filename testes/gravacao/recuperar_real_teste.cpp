// Recovering cut-short recordings from folders made with ffmpeg: a video cut
// in the middle of a fragment, stale WAV headers, a torn cursor.bin; a
// folder still locked by its recording; a video without a single frame.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "apoio.h"
#include "captura/cursor.h"
#include "captura/em_curso.h"
#include "captura/wav.h"
#include "editor/projeto.h"
#include "gravacao/projetos.h"
#include "gravacao/recuperar.h"
#include "json/json.h"
#include "plataforma/trava_arquivo.h"

namespace fs = std::filesystem;
using namespace nodi;

namespace {

class Recuperacao : public ::testing::Test {
protected:
  void SetUp() override {
    std::string modelo = (fs::temp_directory_path() / "nodi-recuperacao-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
    raiz = modelo;
  }
  void TearDown() override { fs::remove_all(raiz); }

  // A fragmented 320x240 video of `segundos` at 30 fps, a fragment per second.
  static void video(const fs::path& p, int segundos) {
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -t " +
                           std::to_string(segundos) +
                           " -c:v libx264 -bf 0 -g 30 -pix_fmt yuv420p -movflags frag_keyframe+empty_moov '" +
                           p.string() + "'")
                              .c_str()),
              0);
  }
  // The file cut `n` bytes before its end.
  static void cortar(const fs::path& p, std::uintmax_t n) { fs::resize_file(p, fs::file_size(p) - n); }
  static void escrever(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  // A WAV of `quadros` frames of silence whose header declares `declarados`.
  static void wav(const fs::path& p, std::uint16_t canais, std::uint64_t quadros, std::uint64_t declarados) {
    const auto c = cabecalho_wav(declarados, canais, 48000);
    escrever(p, std::string(c.begin(), c.end()) + std::string(quadros * canais * 2, '\0'));
  }
  static std::string duracao_ffprobe(const fs::path& p) {
    return teste::saida_de("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + p.string() + "'");
  }

  fs::path pasta(const std::string& nome) {
    const fs::path p = raiz / nome;
    fs::create_directories(p / "midia");
    return p;
  }

  fs::path raiz;
};

TEST_F(Recuperacao, PastaInterrompidaViraProjetoComOQueExiste) {
  const fs::path p = pasta("Gravação 1.nodi");
  video(p / "midia/tela.mp4", 4);
  cortar(p / "midia/tela.mp4", 3000);                       // the last fragment torn
  wav(p / "midia/sistema.wav", 2, 48000 * 3 + 100, 48000);  // 3.002 s, header 1 s
  wav(p / "midia/microfone.wav", 1, 48000 * 5, 0);
  const std::string magico(MAGICO_CURSOR, sizeof MAGICO_CURSOR);
  std::string cursor = magico;
  for (auto r :
       {RegistroCursor{CURSOR_ORIGEM, 0, 100, 50, 0}, RegistroCursor{CURSOR_PRESSAO, 10'000'000, 300, 250, 0},
        RegistroCursor{CURSOR_SOLTURA, 11'000'000, 300, 250, 0}}) {
    const auto b = codificar_registro_cursor(r);
    cursor.append(b.begin(), b.end());
  }
  escrever(p / "midia/cursor.bin", cursor + "\x01\x02\x03");
  GravacaoEmCurso s;
  s.nome = "Gravação 1";
  s.criado = "2026-01-02T03:04:05";
  s.alvo = AlvoRegiao{7, 10, 20, 320, 240};
  s.largura = 320;
  s.altura = 240;
  s.fps = 30;
  s.mostrar_cursor = false;
  s.caminho = "gpu";
  s.sistema = "";
  s.microfone = "mic-1";
  s.forma_webcam = "quadrado";
  escrever(p / ARQUIVO_EM_CURSO, json::bonito(s));

  const auto recentes = listar_recentes(raiz.string(), 5);
  ASSERT_EQ(recentes.size(), 1u);
  EXPECT_TRUE(recentes[0].recuperado);
  EXPECT_EQ(recentes[0].nome, "Gravação 1");
  EXPECT_FALSE(fs::exists(p / ARQUIVO_EM_CURSO));
  EXPECT_TRUE(fs::exists(p / ARQUIVO_RECUPERADO));

  auto projeto = ler_projeto(p.string());
  ASSERT_TRUE(projeto) << projeto.error().texto();
  EXPECT_EQ(projeto->criado, "2026-01-02T03:04:05");
  const Gravacao& g = projeto->gravacoes.at(0);
  EXPECT_EQ(g.alvo, Alvo{s.alvo});
  // The video lost part of its last fragment: shorter than 4 s; the system
  // audio is the shortest track at 3.002 s.
  EXPECT_NEAR(g.duracao, 3.0 + 100.0 / 48000, 1e-6);
  EXPECT_EQ(g.tela.largura, 320u);
  EXPECT_EQ(g.tela.fps, 30u);
  EXPECT_EQ(g.tela.caminho, "gpu");
  EXPECT_GT(g.tela.quadros, 90u);
  EXPECT_LT(g.tela.quadros, 120u);
  ASSERT_TRUE(g.sistema && g.microfone);
  EXPECT_EQ(g.sistema->canais, 2);
  EXPECT_EQ(g.microfone->canais, 1);
  EXPECT_EQ(g.microfone->dispositivo, "mic-1");
  // The headers now hold what the data holds.
  EXPECT_EQ(duracao_ffprobe(p / "midia/sistema.wav"), "3.002083\n");
  EXPECT_EQ(duracao_ffprobe(p / "midia/microfone.wav"), "5.000000\n");
  ASSERT_TRUE(g.cursor);
  EXPECT_EQ(g.cursor->cliques, 1u);
  EXPECT_FALSE(g.cursor->mostrar);
  EXPECT_EQ(fs::file_size(p / "midia/cursor.bin"), 8u + 3 * TAMANHO_REGISTRO_CURSOR);
  EXPECT_FALSE(g.webcam);
  EXPECT_FALSE(g.teclas);
  // The default edit of a fresh recording: a zoom at the click.
  ASSERT_EQ(projeto->edicao.zooms.size(), 1u);
  EXPECT_TRUE(projeto->edicao.cursor.esconder);
  EXPECT_EQ(projeto->edicao.webcam.forma, "quadrado");
  // Once only: the next listing finds a project.
  EXPECT_EQ(recuperar_gravacoes(raiz.string()), 0u);
}

TEST_F(Recuperacao, SemGravandoJsonNomeEDataVemDaPasta) {
  const fs::path p = pasta("Antiga.nodi");
  video(p / "midia/tela.mp4", 2);
  ASSERT_EQ(recuperar_gravacoes(raiz.string()), 1u);
  auto projeto = ler_projeto(p.string());
  ASSERT_TRUE(projeto) << projeto.error().texto();
  EXPECT_EQ(projeto->nome, "Antiga");
  EXPECT_EQ(projeto->criado.size(), 19u);
  const Gravacao& g = projeto->gravacoes.at(0);
  EXPECT_NEAR(g.duracao, 2.0, 0.04);
  EXPECT_EQ(g.tela.quadros, 60u);
  EXPECT_FALSE(g.sistema || g.microfone || g.cursor);
  EXPECT_FALSE(fs::exists(p / ARQUIVO_EM_CURSO));
}

// A killed recording's index has no length; the recovered one does, and
// GStreamer reads it within a frame of the project's (it guessed 1 s of
// 3.5 s from the fragments).
TEST_F(Recuperacao, VideoCortadoGanhaDuracaoNoIndice) {
  const fs::path p = pasta("Cortada.nodi");
  video(p / "midia/tela.mp4", 4);
  cortar(p / "midia/tela.mp4", 3000);
  ASSERT_EQ(recuperar_gravacoes(raiz.string()), 1u);
  auto projeto = ler_projeto(p.string());
  ASSERT_TRUE(projeto) << projeto.error().texto();
  const double duracao = projeto->gravacoes.at(0).duracao;
  EXPECT_GT(duracao, 3.0);
  EXPECT_NEAR(teste::duracao_gstreamer(p / "midia/tela.mp4"), duracao, 1.0 / 30);
}

// Still recording (its lock held), or not a single frame in the file: the
// folder is not listed and stays byte for byte as it was, nothing added.
TEST_F(Recuperacao, GravandoOuSemQuadroNadaMuda) {
  const fs::path viva = pasta("Viva.nodi");
  video(viva / "midia/tela.mp4", 2);
  wav(viva / "midia/sistema.wav", 2, 48000, 0);
  auto trava = plataforma::TravaArquivo::tentar((viva / ARQUIVO_EM_CURSO).string());
  ASSERT_TRUE(trava && *trava);
  ASSERT_TRUE((*trava)->escrever("{}"));

  const fs::path vazia = pasta("Vazia.nodi");
  video(vazia / "midia/tela.mp4", 2);
  // Only ftyp and moov: cut at the first fragment.
  const std::string bytes = teste::ler_texto(vazia / "midia/tela.mp4");
  const auto moof = bytes.find("moof");
  ASSERT_NE(moof, std::string::npos);
  fs::resize_file(vazia / "midia/tela.mp4", moof - 4);

  auto retrato = [](const fs::path& p) {
    std::string r;
    for (const auto& e : fs::recursive_directory_iterator(p))
      r += e.path().string() + "=" + (e.is_regular_file() ? teste::ler_texto(e.path()) : "") + "\n";
    return r;
  };
  const std::string antes = retrato(raiz);
  EXPECT_TRUE(listar_recentes(raiz.string(), 5).empty());
  EXPECT_EQ(recuperar_gravacoes(raiz.string()), 0u);
  EXPECT_EQ(retrato(raiz), antes);

  // The recording ends without its project (its process died): now it is recovered.
  trava->reset();
  EXPECT_EQ(recuperar_gravacoes(raiz.string()), 1u);
  EXPECT_TRUE(fs::exists(viva / "projeto.json"));
  EXPECT_FALSE(fs::exists(vazia / "projeto.json"));
  EXPECT_TRUE(fs::exists(vazia / "midia/tela.mp4"));
}

// A system-audio header unlike what the writer makes (2 channels at 48 kHz)
// is not trusted: the file stays byte for byte, the track is out and named
// in recuperado.txt, and the project keeps the video's length. The one
// header the writer makes loses nothing but the partial last frame.
TEST_F(Recuperacao, CabecalhoWavForaDoQueOGravadorFazFicaDeFora) {
  const fs::path modelo = raiz / "modelo.mp4";
  video(modelo, 2);
  // 3 s of stereo at 48 kHz and 3 bytes of a frame: longer than the video.
  const std::string dados(48000 * 3 * 4 + 3, '\x21');
  double duracao_video = 0;
  {
    const fs::path p = pasta("Sem audio.nodi");
    fs::copy_file(modelo, p / "midia/tela.mp4");
    ASSERT_EQ(recuperar_gravacoes(raiz.string()), 1u);
    auto projeto = ler_projeto(p.string());
    ASSERT_TRUE(projeto) << projeto.error().texto();
    duracao_video = projeto->gravacoes.at(0).duracao;
    ASSERT_NEAR(duracao_video, 2.0, 0.04);
  }
  int n = 0;
  for (std::uint32_t canais : {0u, 1u, 2u, 3u, 33u, 65535u}) {
    for (std::uint32_t taxa : {1u, 48000u, 768001u, 4294967295u}) {
      const std::string caso = std::to_string(canais) + " x " + std::to_string(taxa);
      const fs::path p = pasta("G" + std::to_string(++n) + ".nodi");
      fs::copy_file(modelo, p / "midia/tela.mp4");
      const auto c = cabecalho_wav(0, std::uint16_t(canais), taxa);
      const std::string antes = std::string(c.begin(), c.end()) + dados;
      escrever(p / "midia/sistema.wav", antes);
      ASSERT_EQ(recuperar_gravacoes(raiz.string()), 1u) << caso;
      auto projeto = ler_projeto(p.string());
      ASSERT_TRUE(projeto) << caso << ": " << projeto.error().texto();
      const Gravacao& g = projeto->gravacoes.at(0);
      const std::string depois = teste::ler_texto(p / "midia/sistema.wav");
      const std::string relatorio = teste::ler_texto(p / ARQUIVO_RECUPERADO);
      EXPECT_NEAR(g.duracao, duracao_video, 1e-9) << caso;
      if (canais == 2 && taxa == 48000) {
        ASSERT_TRUE(g.sistema) << caso;
        const auto certo = cabecalho_wav(48000 * 3, 2, 48000);
        EXPECT_EQ(depois, std::string(certo.begin(), certo.end()) + dados.substr(0, dados.size() - 3))
            << caso;
        EXPECT_NE(relatorio.find("sistema.wav: 144000 quadros"), std::string::npos) << relatorio;
      } else {
        EXPECT_FALSE(g.sistema) << caso;
        EXPECT_EQ(depois, antes) << caso;
        EXPECT_NE(relatorio.find("sistema.wav: "), std::string::npos) << caso << ": " << relatorio;
      }
    }
  }
}

}  // namespace

namespace {

// A name the recovery repairs or writes, as a link to a sentinel outside
// (or the media or cache folder as a link to a folder outside): the
// recording is left alone, the sentinel byte for byte, the folder kept.
TEST_F(Recuperacao, UmLinkNaPastaDeixaAGravacaoComoEsta) {
  const fs::path fora = raiz / "fora";
  fs::create_directories(fora);
  const std::string sentinela = std::string(64, 's');
  struct {
    const char* nome;
    bool pasta;
  } casos[] = {{"midia/sistema.wav", false}, {"midia/microfone.wav", false}, {"midia/cursor.bin", false},
               {"recuperado.txt", false},    {"projeto.json.tmp", false},    {"cache", true}};
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path p = pasta("L" + std::to_string(++n) + ".nodi");
    video(p / "midia/tela.mp4", 1);
    const fs::path alvo = fora / ("alvo" + std::to_string(n));
    if (c.pasta) {
      fs::create_directories(alvo);
      escrever(alvo / "sistema-picos.bin", sentinela);
    } else {
      escrever(alvo, sentinela);
    }
    fs::create_symlink(alvo, p / c.nome);
    EXPECT_EQ(recuperar_gravacoes(raiz.string()), 0u);
    EXPECT_EQ(teste::ler_texto(c.pasta ? alvo / "sistema-picos.bin" : alvo), sentinela);
    if (c.pasta) {
      EXPECT_EQ(std::distance(fs::directory_iterator(alvo), fs::directory_iterator()), 1);
    }
    EXPECT_FALSE(fs::exists(p / "projeto.json"));
    EXPECT_TRUE(fs::exists(p / "midia/tela.mp4"));
    fs::remove_all(p);
  }
  // The media folder itself a link out.
  const fs::path p = raiz / "M.nodi";
  fs::create_directories(fora / "midia");
  video(fora / "midia/tela.mp4", 1);
  fs::create_directories(p);
  fs::create_symlink(fora / "midia", p / "midia");
  const std::string antes = teste::ler_texto(fora / "midia/tela.mp4");
  EXPECT_EQ(recuperar_gravacoes(raiz.string()), 0u);
  EXPECT_EQ(teste::ler_texto(fora / "midia/tela.mp4"), antes);
  EXPECT_FALSE(fs::exists(p / "projeto.json"));
}

}  // namespace

namespace {

// At start-up the twins a killed run left go; anything newer than the
// start, anything not of Nodi's naming, and what links point to stay.
TEST_F(Recuperacao, GemeosVelhosRemovidosNoInicio) {
  const fs::path p = pasta("P.nodi");
  fs::create_directories(p / "cache");
  const fs::path fora = raiz / "fora.txt";
  escrever(fora, "sentinela");
  const char* velhos[] = {"Aula.mp4.parcial",
                          "Aula.gif.parcial",
                          "P.nodi/projeto.json.tmp",
                          "P.nodi/midia/musica-1765843200000.parcial",
                          "P.nodi/cache/sistema-sem-ruido.parcial",
                          "P.nodi/cache/vel-sistema-0-500-200.parcial"};
  const char* ficam[] = {"Aula.mp4",
                         "outro.parcial",
                         "P.nodi/projeto.json",
                         "P.nodi/midia/tela.mp4",
                         "P.nodi/midia/musica-x.parcial",
                         "P.nodi/midia/sistema.wav"};
  for (const char* n : velhos) escrever(raiz / n, "x");
  for (const char* n : ficam) escrever(raiz / n, "x");
  fs::create_symlink(fora, raiz / "Link.mp4.parcial");
  const auto antes = fs::file_time_type::clock::now() + std::chrono::seconds(1);
  // Begun after the start: stays.
  escrever(raiz / "Nova.mp4.parcial", "x");
  fs::last_write_time(raiz / "Nova.mp4.parcial", antes + std::chrono::seconds(5));
  EXPECT_EQ(remover_gemeos_velhos(raiz.string(), antes), std::size(velhos) + 1);
  for (const char* n : velhos) EXPECT_FALSE(fs::exists(fs::symlink_status(raiz / n))) << n;
  for (const char* n : ficam) EXPECT_TRUE(fs::exists(raiz / n)) << n;
  EXPECT_TRUE(fs::exists(raiz / "Nova.mp4.parcial"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(raiz / "Link.mp4.parcial")));
  EXPECT_EQ(teste::ler_texto(fora), "sentinela");
}

}  // namespace
