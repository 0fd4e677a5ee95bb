// A recording end to end through nodi-cmd on the test display, with real
// audio: the phases, the project folder and every file the finishing step
// writes, checked with ffprobe; then a region, a discarded countdown, a stop
// during the countdown and a save whose video failed.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "apoio.h"
#include "captura/fontes.h"
#include "editor/projeto.h"

using namespace nodi;
namespace fs = std::filesystem;

namespace {

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string instead
// of an error, so a missing file shows up as a failed comparison in the test that reads it.
std::string ler(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Each test gets a fresh folder under the system's temporary path. rodar feeds a script to
// nodi-cmd there and returns its standard output; the tests then check that text, the folders
// listed by projetos and the media read through ffprobe.
class GravacaoReal : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the six X characters, so it needs a mutable buffer
    // and not a temporary string.
    std::string modelo = (fs::temp_directory_path() / "nodi-gravacao-real-XXXXXX").string();
    raiz = ::mkdtemp(modelo.data());
    const auto ms = listar_monitores();
    // The skip returns from SetUp at once, so no tones are made and the test body does not run.
    // TearDown still does, which is why the folder is created before this check.
    if (ms.empty()) GTEST_SKIP() << "needs the test display";
    monitor = ms.front().id;
    // Two ten-second tones, stereo at 1000 Hz for the system track and mono at 440 Hz for the
    // microphone. The different channel counts let the test tell the two sources apart.
    teste::saida_de(
        "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=1000:duration=10 -ar 48000 -ac 2 '" +
        (raiz / "tom.wav").string() + "' -f lavfi -i sine=frequency=440:duration=10 -ar 48000 -ac 1 '" +
        (raiz / "voz.wav").string() + "'");
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }

  // `antes`: shell words put before nodi-cmd (its limits, its privileges).
  std::string rodar(const std::string& roteiro, const std::string& antes = "") {
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the whole script is on disk before the shell opens it.
    std::ofstream(raiz / "roteiro.txt") << roteiro;
    return teste::saida_de("cd '" + raiz.string() + "' && " + antes + std::string(NODI_BIN) +
                           "/ferramentas/nodi-cmd/nodi-cmd < roteiro.txt 2>'" +
                           (raiz / "stderr.txt").string() + "'");
  }

  // Gives one script line, newline included, so callers can join it directly to the next command.
  // Both audio sources are on, and projects go to raiz/proj, the folder projetos reads.
  std::string config(std::uint32_t contagem, const std::string& idioma = "en") const {
    return "cmd config_salvar {\"config\":{\"contagem\":" + std::to_string(contagem) +
           ",\"teclas\":true,\"mostrar_cursor\":true,\"barra\":true,\"idioma\":\"" + idioma +
           "\",\"pasta\":\"" +
           (raiz / "proj").string() + "\",\"sistema\":{\"ativo\":true},\"microfone\":{\"ativo\":true}}}\n";
  }
  std::string pedido_monitor() const {
    return "{\"pedido\":{\"tipo\":\"monitor\",\"id\":" + std::to_string(monitor) + "}}";
  }
  // With the error_code overload a missing proj folder gives an empty list, not an exception. The
  // sort fixes the order, which directory iteration leaves unspecified.
  std::vector<fs::path> projetos() const {
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(raiz / "proj", ec)) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
  }
  // Maps each requested stream field to its value. nb_read_frames needs `contar`, which makes
  // ffprobe decode the whole file to count its frames.
  std::map<std::string, std::string> ffprobe(const fs::path& p, const std::string& entradas,
                                             bool contar = false) {
    std::map<std::string, std::string> r;
    std::istringstream s(teste::saida_de("ffprobe -v error " + std::string(contar ? "-count_frames " : "") +
                                         "-show_entries stream=" + entradas + " -of default=nw=1 '" +
                                         p.string() + "'"));
    // A key seen again is joined with a comma, so a file with a video and an audio stream would
    // give codec_type "video,audio" and fail a comparison with "video". The right side of += is
    // evaluated first, so count still finds no entry for a first value and no leading comma
    // appears.
    for (std::string l; std::getline(s, l);)
      if (auto i = l.find('='); i != std::string::npos)
        r[l.substr(0, i)] += (r.count(l.substr(0, i)) ? "," : "") + l.substr(i + 1);
    return r;
  }
  // volumedetect reports through ffmpeg's log on standard error, hence the redirection. When no
  // level is found, -1000 lies below the threshold the test uses, so the check fails instead of
  // throwing.
  double volume_medio(const fs::path& p) {
    const auto s = teste::saida_de("ffmpeg -i '" + p.string() + "' -af volumedetect -f null - 2>&1");
    std::smatch m;
    if (std::regex_search(s, m, std::regex("mean_volume: (-?[0-9.]+) dB"))) return std::stod(m[1]);
    return -1000;
  }
  // Finds the first `marca` followed by a decimal number, as printed by date with %s.%N. The mark
  // is used as a regular expression, so it must hold plain letters. A missing mark gives 0, which
  // throws a computed duration far out of range.
  static double instante(const std::string& saida, const std::string& marca) {
    std::smatch m;
    if (std::regex_search(saida, m, std::regex(marca + " ([0-9]+\\.[0-9]+)"))) return std::stod(m[1]);
    return 0;
  }

  fs::path raiz;
  std::int64_t monitor = 0;
};

TEST_F(GravacaoReal, MonitorDoInicioAoProjeto) {
  // The tones start 300 ms before the recording and last 10 s, well past the roughly 3.5 s of
  // pauses before the stop, so both tracks have sound throughout. The stop is the keyboard
  // shortcut and not a command, so the script has to wait for the finishing event. The escaped
  // space in each date format keeps the mark and the number one shell argument.
  const std::string s = rodar(config(0) +
                              "canal 7\n"
                              "cmd assinar_niveis {\"canal\":{\"__canal\":7}}\n"
                              "dorme 1500\n"
                              "sh paplay --device=nodi_saida '" +
                              (raiz / "tom.wav").string() + "' & paplay --device=nodi_mic_sink '" +
                              (raiz / "voz.wav").string() +
                              "' &\n"
                              "dorme 300\n"
                              "cmd gravar " +
                              pedido_monitor() +
                              "\n"
                              "sh date +INICIO\\ %s.%N\n"
                              "dorme 400\n"
                              "sh xdotool mousemove 400 300 click 1 sleep 0.3 mousemove 900 600 click 1\n"
                              "sh xdotool key ctrl+c\n"
                              "dorme 800\n"
                              "sh date +PAUSA\\ %s.%N\n"
                              "cmd pausar {}\n"
                              "dorme 1000\n"
                              "cmd retomar {}\n"
                              "sh date +RETOMADA\\ %s.%N\n"
                              "dorme 1000\n"
                              "sh date +PARADA\\ %s.%N\n"
                              "sh xdotool key ctrl+shift+r\n"
                              "espera gravacao-concluida 20000\n"
                              "dorme 300\n"
                              "cmd fase_atual {}\n"
                              "cmd listar_recentes {\"limite\":1}\n");
  // Phase changes and the finished event are collected into one list, so their relative order is
  // checked too: the result must be announced after "salvando" and before "ocioso".
  std::vector<std::string> fases;
  std::regex re("EVENTO \\* (gravacao-fase \"[a-z]+\"|gravacao-concluida)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    fases.push_back((*it)[1]);
  ASSERT_EQ(fases, (std::vector<std::string>{"gravacao-fase \"contagem\"", "gravacao-fase \"gravando\"",
                                             "gravacao-fase \"pausado\"", "gravacao-fase \"gravando\"",
                                             "gravacao-fase \"salvando\"", "gravacao-concluida",
                                             "gravacao-fase \"ocioso\""}))
      << s << ler(raiz / "stderr.txt");
  EXPECT_NE(s.find("fase_atual J \"ocioso\""), std::string::npos);

  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 1u);
  const fs::path pasta = ps.front();
  EXPECT_TRUE(std::regex_match(pasta.filename().string(),
                               std::regex("Recording \\d{4}-\\d\\d-\\d\\d \\d\\dh\\d\\dm\\d\\ds\\.nodi")))
      << pasta;
  auto p = ler_projeto(pasta.string());
  ASSERT_TRUE(p) << p.error().texto();
  // at(0) throws on a project without recordings, which the test framework reports as a failure.
  // The reference points into p, so p must outlive it.
  const Gravacao& g = p->gravacoes.at(0);
  // Time from start to stop, less the pause. With INICIO at 0, PAUSA at 1.6, RETOMADA at 2.6 and
  // PARADA at 3.6, this gives 3.52 - 1.0 = 2.52 s. PAUSA is stamped before its command and
  // RETOMADA after its own, so the subtracted span includes the time both commands take.
  const double esperado = (instante(s, "PARADA") - instante(s, "INICIO") - 0.08) -
                          (instante(s, "RETOMADA") - instante(s, "PAUSA"));
  EXPECT_NEAR(g.duracao, esperado, 0.3);

  auto v = ffprobe(pasta / "midia/tela.mp4", "codec_type,codec_name,width,height,nb_read_frames", true);
  EXPECT_EQ(v["codec_type"], "video");  // one stream, no audio
  EXPECT_EQ(v["codec_name"], "h264");
  EXPECT_EQ(v["width"], "1920");
  EXPECT_EQ(v["height"], "1080");
  // The project must state the number of frames that really decode from the file.
  EXPECT_EQ(v["nb_read_frames"], std::to_string(g.tela.quadros));
  // The length in the index, as a reader without the fragments sees it.
  EXPECT_NEAR(teste::duracao_gstreamer(pasta / "midia/tela.mp4"), g.duracao, 1.0 / g.tela.fps);

  for (auto [nome, canais] : {std::pair{"sistema.wav", "2"}, std::pair{"microfone.wav", "1"}}) {
    auto a = ffprobe(pasta / "midia" / nome, "sample_rate,channels,duration");
    EXPECT_EQ(a["sample_rate"], "48000") << nome;
    EXPECT_EQ(a["channels"], canais) << nome;
    // std::stod throws on an empty string, so a missing duration is read as 0 and fails the
    // comparison with the file's name in the message.
    EXPECT_NEAR(std::stod(a["duration"].empty() ? "0" : a["duration"]), g.duracao, 0.02) << nome;
    // The level separates a track that heard its tone from one that is present but silent.
    EXPECT_GT(volume_medio(pasta / "midia" / nome), -30.0) << nome;
  }
  // Both tracks are optional in the project, so their presence is asserted before they are
  // dereferenced below.
  ASSERT_TRUE(g.sistema && g.microfone);
  EXPECT_EQ(g.sistema->canais, 2);
  EXPECT_EQ(g.microfone->canais, 1);

  const std::string cursor = ler(pasta / "midia/cursor.bin");
  EXPECT_EQ(cursor.substr(0, 8), "NODICUR1");
  // After the eight-byte header come records of 21 bytes. Two records make 8 + 42 = 50 bytes, and
  // a record cut short would leave a remainder.
  EXPECT_EQ((cursor.size() - 8) % 21, 0u);
  ASSERT_TRUE(g.cursor);
  EXPECT_EQ(g.cursor->cliques, 2u);
  EXPECT_FALSE(p->edicao.zooms.empty());

  const std::string teclas = ler(pasta / "midia/teclas.json");
  EXPECT_NE(teclas.find("\"Ctrl + C\""), std::string::npos) << teclas;
  // The shortcut that stopped the recording stays in the key log, while the counts below require
  // that it never becomes an annotation.
  EXPECT_NE(teclas.find("\"Ctrl + Shift + R\""), std::string::npos) << teclas;
  EXPECT_NE(teclas.back(), '\n');
  // The counters add up comparison results, so a duplicated annotation fails as surely as a
  // missing one.
  int ctrl_c = 0, atalho = 0;
  for (const auto& a : p->edicao.anotacoes) {
    ctrl_c += a.tipo == "teclas" && a.texto == "Ctrl + C";
    atalho += a.texto == "Ctrl + Shift + R";
  }
  EXPECT_EQ(ctrl_c, 1);
  EXPECT_EQ(atalho, 0);

  EXPECT_NE(s.find("listar_recentes J [{\"caminho\":\"" + pasta.string() + "\""), std::string::npos) << s;
  // The closing bracket right after the entry's last field shows that the list ends there, as the
  // limit of 1 asks.
  EXPECT_NE(s.find("\"miniatura\":true,\"recuperado\":false}]"), std::string::npos) << s;
  EXPECT_TRUE(fs::exists(pasta / "miniatura.jpg"));
  // The lock of a recording in progress goes with a finished one.
  EXPECT_FALSE(fs::exists(pasta / "gravando.json"));
}

TEST_F(GravacaoReal, RegiaoContagemEFalhas) {
  const std::string regiao = "{\"pedido\":{\"tipo\":\"regiao\",\"monitor\":" + std::to_string(monitor) +
                             ",\"x\":100,\"y\":100,\"largura\":640,\"altura\":480}}";
  // Four recordings in one process: a finished region, a countdown discarded, a countdown stopped,
  // and a save whose video fails. The folder counts follow them. During the first countdown there
  // are 2, the region's and the new one already created; the discard brings it back to 1. The
  // stopped countdown leaves nothing and the failed save adds one, so 2 remain at the end.
  const std::string s = rodar(config(0) +
                              "dorme 1000\n"
                              "cmd gravar " +
                              regiao +
                              "\n"
                              "dorme 1000\n"
                              "cmd parar {}\n" +
                              config(3) + "cmd gravar " + pedido_monitor() +
                              "\n"
                              "dorme 500\n"
                              "sh ls proj | wc -l | sed 's/^/CONTAGEM /'\n"
                              "cmd descartar {}\n"
                              "sh ls proj | wc -l | sed 's/^/DESCARTADA /'\n"
                              "cmd gravar " +
                              pedido_monitor() +
                              "\n"
                              "dorme 500\n"
                              "cmd parar {}\n" +
                              config(0) + "cmd gravar " + pedido_monitor() +
                              "\n"
                              "dorme 800\n"
                              "falha_video the encoder gave up\n"
                              "cmd parar {}\n");
  EXPECT_NE(s.find("CONTAGEM 2"), std::string::npos) << s << ler(raiz / "stderr.txt");
  EXPECT_NE(s.find("DESCARTADA 1"), std::string::npos) << s;
  EXPECT_NE(s.find("parar E the recording never started"), std::string::npos) << s;
  EXPECT_NE(s.find("parar E finishing the video: the encoder gave up"), std::string::npos) << s;

  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 2u) << s;
  // The region's project and the failed one, which keeps its media and erro.txt.
  fs::path feita, falha;
  // The conditional picks which variable receives the path. If both folders had an erro.txt, or
  // neither did, one variable would stay empty and the next two assertions would stop the test.
  for (const auto& p : ps) (fs::exists(p / "erro.txt") ? falha : feita) = p;
  ASSERT_FALSE(feita.empty());
  ASSERT_FALSE(falha.empty());
  auto v = ffprobe(feita / "midia/tela.mp4", "width,height");
  EXPECT_EQ(v["width"], "640");
  EXPECT_EQ(v["height"], "480");
  auto p = ler_projeto(feita.string());
  ASSERT_TRUE(p);
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(p->gravacoes[0].alvo, (Alvo{AlvoRegiao{monitor, 100, 100, 640, 480}}));
  // The file holds exactly the text the stop command answered with, without a final newline.
  EXPECT_EQ(ler(falha / "erro.txt"), "finishing the video: the encoder gave up");
  EXPECT_FALSE(fs::exists(falha / "projeto.json"));
  EXPECT_TRUE(fs::exists(falha / "midia/tela.mp4"));
}

// The frame shown around a recorded region is kept out of the recording by
// its ring only: the region itself keeps the desktop's background (the
// colour the screen shows there; a compositor may paint its own).
TEST_F(GravacaoReal, UmaRegiaoComMolduraGuardaOFundoDaAreaDeTrabalho) {
  ASSERT_EQ(std::system("xsetroot -solid '#3366cc'"), 0);
  // Reads one pixel of the root window as three integers from 0 to 255. The channels arrive as
  // fractions, so 0x33 is 0.2, and 0.2 * 255 + 0.5 = 51.5 is cut to 51.
  const auto cor_tela = [](int x, int y) {
    return teste::saida_de("xwd -root -silent | convert xwd:- -crop 1x1+" + std::to_string(x) + "+" +
                           std::to_string(y) +
                           " -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] "
                           "%[fx:int(255*b+0.5)]' info:");
  };
  int r = -1, g = -1, b = -1;
  // The point (400, 400) is the middle of the region recorded below, which runs from 300 to 499 on
  // both axes.
  ASSERT_EQ(std::sscanf(cor_tela(400, 400).c_str(), "%d %d %d", &r, &g, &b), 3);
  // Against a black background, a region wrongly recorded as black would pass.
  ASSERT_GT(r + g + b, 30) << "the test needs a background that is not black";
  const std::string regiao = "{\"pedido\":{\"tipo\":\"regiao\",\"monitor\":" + std::to_string(monitor) +
                             ",\"x\":300,\"y\":300,\"largura\":200,\"altura\":200}}";
  // The JANELAS line is not asserted; it is there to read when a later check prints the output.
  const std::string s = rodar(config(0) + "dorme 800\ncmd gravar " + regiao +
                              "\n"
                              "dorme 1500\n"
                              "sh xwininfo -root -tree | grep -c '\"Nodi\"' | sed 's/^/JANELAS /'\n"
                              "cmd parar {}\n");
  ASSERT_NE(s.find("parar J"), std::string::npos) << s << ler(raiz / "stderr.txt");
  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 1u) << s;
  // The mean colour of every decoded frame (a still screen gives few).
  const std::string medias =
      teste::saida_de("ffmpeg -v error -i '" + (ps.front() / "midia/tela.mp4").string() +
                      "' -vf scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - </dev/null");
  ASSERT_FALSE(medias.empty()) << s
                               << teste::saida_de("ffprobe -v error -count_frames -show_streams '" +
                                                  (ps.front() / "midia/tela.mp4").string() + "' 2>&1");
  // Scaling a frame to one pixel in rgb24 leaves three bytes, so the index divided by 3 is the
  // frame number.
  ASSERT_EQ(medias.size() % 3, 0u);
  for (std::size_t i = 0; i < medias.size(); i += 3) {
    // char may be signed, and a channel of 204 would then read as -52 without the cast. The margin
    // of 4 allows for the loss in colour conversion and encoding.
    EXPECT_NEAR(std::uint8_t(medias[i]), r, 4) << "frame " << i / 3;
    EXPECT_NEAR(std::uint8_t(medias[i + 1]), g, 4) << "frame " << i / 3;
    EXPECT_NEAR(std::uint8_t(medias[i + 2]), b, 4) << "frame " << i / 3;
  }
}

// Through the real session: a window target records its frame (even sizes)
// and names the window; an odd region records its even part.
TEST_F(GravacaoReal, UmaJanelaEUmaRegiaoImpar) {
  // The process id in the title keeps the search from matching a window of another run.
  const std::string titulo = "Alvo janela " + std::to_string(::getpid());
  const fs::path pid = raiz / "xterm.pid";
  // The xterm runs in the background, so system returns at once and leaves its process id in the
  // file for the later kill. The sleep ends the window after two minutes if that kill is never
  // reached.
  ASSERT_EQ(std::system(("xterm -T '" + titulo + "' -geometry 80x24+200+200 -e sleep 120 & echo $! > '" +
                         pid.string() + "'")
                            .c_str()),
            0);
  // The search waits for the window to become visible, for at most 15 seconds; after that the id
  // stays empty.
  const std::string id =
      teste::saida_de("timeout 15 xdotool search --sync --onlyvisible --name '^" + titulo + "$'");
  const std::string regiao = "{\"pedido\":{\"tipo\":\"regiao\",\"monitor\":" + std::to_string(monitor) +
                             ",\"x\":0,\"y\":0,\"largura\":1281,\"altura\":721}}";
  std::string s;
  // std::stoll throws on an empty string, so nothing is recorded without an id. The failure is
  // asserted only after the xterm has been killed, because an assertion returns from the test and
  // would leave it running.
  if (!id.empty()) {
    s = rodar(config(0) + "dorme 500\ncmd gravar {\"pedido\":{\"tipo\":\"janela\",\"id\":" +
              std::to_string(std::stoll(id)) +
              "}}\n"
              "dorme 1200\n"
              "cmd parar {}\n"
              "dorme 1200\n"
              "cmd gravar " +
              regiao +
              "\n"
              "dorme 1000\n"
              "cmd parar {}\n");
  }
  std::system(("kill $(cat '" + pid.string() + "')").c_str());
  ASSERT_FALSE(id.empty()) << "the xterm did not show";
  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 2u) << s << ler(raiz / "stderr.txt");
  // Which project is which is decided by the stored target and not by folder order.
  for (const auto& pasta : ps) {
    auto p = ler_projeto(pasta.string());
    ASSERT_TRUE(p) << p.error().texto();
    const Gravacao& g = p->gravacoes.at(0);
    auto v = ffprobe(pasta / "midia/tela.mp4", "width,height,nb_read_frames", true);
    EXPECT_GE(std::atoi(v["nb_read_frames"].c_str()), 1) << pasta;
    if (const auto* j = std::get_if<AlvoJanela>(&g.alvo)) {
      EXPECT_EQ(j->id, std::stoll(id));
      EXPECT_EQ(j->titulo, titulo);
      EXPECT_EQ(j->app, "Xterm");
      // The frame, cut to even sizes; 80 columns are far wider than 120.
      EXPECT_EQ(v["width"], std::to_string(g.tela.largura));
      EXPECT_EQ(v["height"], std::to_string(g.tela.altura));
      EXPECT_EQ(g.tela.largura % 2, 0u);
      EXPECT_EQ(g.tela.altura % 2, 0u);
      EXPECT_GE(g.tela.largura, 120u);
    } else {
      EXPECT_TRUE(std::holds_alternative<AlvoRegiao>(g.alvo));
      // Each odd side loses one pixel: 1281 by 721 becomes 1280 by 720.
      EXPECT_EQ(v["width"], "1280");
      EXPECT_EQ(v["height"], "720");
    }
  }
}

// A withdrawn window is not on the list: its id is refused before anything
// is done to it, so it stays unmapped and no folder is made.
TEST_F(GravacaoReal, JanelaRetiradaEhRecusadaSemSerMapeada) {
  const std::string titulo = "Alvo retirado " + std::to_string(::getpid());
  const fs::path pid = raiz / "xterm.pid";
  ASSERT_EQ(std::system(("xterm -T '" + titulo + "' -geometry 40x10+300+300 -e sleep 120 & echo $! > '" +
                         pid.string() + "'")
                            .c_str()),
            0);
  std::string id =
      teste::saida_de("timeout 15 xdotool search --sync --onlyvisible --name '^" + titulo + "$'");
  // The id is pasted into shell commands below, where a newline would end the command early, so
  // the text is cut at the first one.
  if (auto fim = id.find('\n'); fim != std::string::npos) id.resize(fim);
  std::string s, estado_mapa;
  if (!id.empty()) {
    // The wait makes sure the window is already unmapped when the recording is requested.
    teste::saida_de("timeout 15 xdotool windowunmap --sync " + id);
    s = rodar(config(0) + "cmd gravar {\"pedido\":{\"tipo\":\"janela\",\"id\":" + id + "}}\n");
    // The state is read before the kill, since the window disappears along with its xterm.
    estado_mapa = teste::saida_de("xwininfo -id " + id + " | grep 'Map State'");
  }
  std::system(("kill $(cat '" + pid.string() + "')").c_str());
  ASSERT_FALSE(id.empty()) << "the xterm did not show";
  EXPECT_NE(s.find("gravar E the window was closed"), std::string::npos) << s << ler(raiz / "stderr.txt");
  EXPECT_NE(estado_mapa.find("IsUnMapped"), std::string::npos) << estado_mapa;
  EXPECT_TRUE(projetos().empty());
}

// A recording whose process is killed outright keeps its video up to about
// the last half second: the file is cut into fragments as it is written and
// the encoder holds no frames back. The scene is an xterm printing the time
// 50 times a second inside the recorded region; eight seconds, so that a
// loaded machine's slow first second does not decide the outcome.
TEST_F(GravacaoReal, UmaGravacaoMortaGuardaOVideoMenosOUltimoSegundo) {
  const fs::path pid = raiz / "xterm.pid";
  ASSERT_EQ(
      std::system(
          ("xterm -geometry 60x20+0+0 -e sh -c 'while :; do date +%s.%N; sleep 0.02; done' & echo $! > '" +
           pid.string() + "'")
              .c_str()),
      0);
  const std::string regiao = "{\"pedido\":{\"tipo\":\"regiao\",\"monitor\":" + std::to_string(monitor) +
                             ",\"x\":0,\"y\":0,\"largura\":480,\"altura\":320}}";
  // $PPID is the parent of the shell that the script line starts, that is, nodi-cmd itself. The
  // time is stamped in that same shell just before the kill. The last line could be printed only
  // by a process that survived, so its absence proves the death.
  const std::string s = rodar(config(0) + "dorme 1000\ncmd gravar " + regiao +
                              "\n"
                              "sh date +INICIO\\ %s.%N\n"
                              "dorme 8000\n"
                              "sh date +MORTE\\ %s.%N; kill -9 $PPID\n"
                              "dorme 5000\n"
                              "sh echo ainda vivo\n");
  std::system(("kill $(cat '" + pid.string() + "')").c_str());
  ASSERT_EQ(s.find("ainda vivo"), std::string::npos) << s;
  const double gravado = instante(s, "MORTE") - instante(s, "INICIO");
  ASSERT_GT(gravado, 7.9) << s;
  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 1u) << s << ler(raiz / "stderr.txt");
  EXPECT_FALSE(fs::exists(ps.front() / "projeto.json"));  // never finished
  // The end of the last frame that made it to the disk.
  std::istringstream pacotes(
      teste::saida_de("ffprobe -v error -select_streams v:0 -show_entries "
                      "packet=pts_time,duration_time -of csv=p=0 '" +
                      (ps.front() / "midia/tela.mp4").string() + "'"));
  double fim = 0;
  int n = 0;
  // Packets are listed, not decoded, and n counts their lines. They come in storage order, so the
  // latest end is kept by maximum. With a last packet at 7.40 lasting 0.02 and 8.0 s recorded, fim
  // is 7.42, above the 7.0 required. A packet without a readable duration counts as having none.
  for (std::string l; std::getline(pacotes, l); ++n) {
    double pts = 0, duracao = 0;
    if (std::sscanf(l.c_str(), "%lf,%lf", &pts, &duracao) >= 1) fim = std::max(fim, pts + duracao);
  }
  EXPECT_GT(n, 1) << s << ler(raiz / "stderr.txt");
  EXPECT_GE(fim, gravado - 1.0) << n << " frames kept, "
                                << fs::file_size(ps.front() / "midia/tela.mp4") << " bytes";
}

// The phase asked every 50 ms, each answer followed by the time of asking.
std::string vigiar_fase(int vezes) {
  // Forty rounds sleep for 2 s in total, plus the time of the commands, so this also sets how long
  // a phase change is watched for.
  std::string r;
  for (int i = 0; i < vezes; ++i) r += "cmd fase_atual {}\nsh date +T\\ %s.%N\ndorme 50\n";
  return r;
}

// Seconds from the mark `marca` to the first poll that no longer answered
// "gravando"; -1 when none did.
double mudanca_de_fase(const std::string& s, const std::string& marca) {
  // Walks the output once. With the mark at 100.0, an answer "gravando" followed by T 100.40 is
  // passed over; the next answer "salvando" followed by T 100.46 gives 0.46. The time is taken
  // after the answer, so the result may be slightly late but never early.
  std::istringstream linhas(s);
  double inicio = -1;
  bool mudou = false;
  for (std::string l; std::getline(linhas, l);) {
    if (l.rfind(marca + " ", 0) == 0) inicio = std::stod(l.substr(marca.size() + 1));
    // Answers printed before the mark are ignored, so an earlier phase cannot count as the change.
    if (inicio < 0) continue;
    if (l.rfind("fase_atual J ", 0) == 0 && l != "fase_atual J \"gravando\"") mudou = true;
    if (mudou && l.rfind("T ", 0) == 0) return std::stod(l.substr(2)) - inicio;
  }
  return -1;
}

// A recording that meets a full disk (a file size limit put on nodi-cmd
// mid-way, SIGXFSZ ignored) or a project folder made read-only: it ends by
// itself within a second, says why in the user's language, and keeps what
// it had written, the key log and the cursor included.
TEST_F(GravacaoReal, UmDiscoCheioEncerraAGravacaoEGuardaOQueFoiGravado) {
  // Something that moves, so the screen video grows past the limit at once.
  const fs::path pid = raiz / "ffplay.pid";
  // An ignored signal stays ignored in the program the shell starts, so a write past the limit
  // returns an error instead of killing nodi-cmd. The limit is the video's current size plus one
  // byte, for instance 300001 for 300000 bytes. It applies to each file separately, so the much
  // smaller key log, cursor and project files can still be written.
  const std::string s = rodar(
      config(0, "pt-BR") + "sh ffplay -loglevel quiet -an -f lavfi -i testsrc2=size=960x540:rate=30 >/dev/null 2>&1 & echo $! > '" +
          pid.string() +
          "'\n"
          "dorme 1500\n"
          "cmd gravar " +
          pedido_monitor() +
          "\n"
          "dorme 800\n"
          "sh xdotool key ctrl+c mousemove 300 300 click 1\n"
          "dorme 700\n"
          "sh f=$(ls -d proj/*.nodi)/midia/tela.mp4; prlimit --pid $PPID --fsize=$(( $(stat -c %s \"$f\") + 1 )); "
          "date +LIMITE\\ %s.%N\n" +
          vigiar_fase(40) + "espera gravacao-concluida 20000\n",
      "trap '' XFSZ; ");
  std::system(("kill $(cat '" + pid.string() + "')").c_str());
  const std::string log = ler(raiz / "stderr.txt");
  // The limit may be met up to a fragment (half a second) after it is set.
  const double atraso = mudanca_de_fase(s, "LIMITE");
  // -1 means the phase never changed. It would satisfy the upper bound that follows, so it has to
  // be ruled out here.
  EXPECT_GE(atraso, 0) << s << log;
  EXPECT_LT(atraso, 1.5 + 0.5) << s;
  EXPECT_NE(log.find("gravação interrompida: A gravação parou: o disco está cheio ("), std::string::npos) << log;
  EXPECT_NE(s.find("EVENTO * gravacao-concluida"), std::string::npos) << s;

  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 1u) << s;
  auto p = ler_projeto(ps.front().string());
  ASSERT_TRUE(p) << p.error().texto() << log;
  const Gravacao& g = p->gravacoes.at(0);
  auto v = ffprobe(ps.front() / "midia/tela.mp4", "nb_read_frames", true);
  EXPECT_GT(g.tela.quadros, 0u);
  // The project must count the frames that reached the file, not those lost at the limit.
  EXPECT_EQ(v["nb_read_frames"], std::to_string(g.tela.quadros));
  EXPECT_GT(g.duracao, 1.0);
  ASSERT_TRUE(g.teclas) << log;
  EXPECT_NE(ler(ps.front() / "midia/teclas.json").find("\"Ctrl + C\""), std::string::npos);
  ASSERT_TRUE(g.cursor) << log;
  EXPECT_EQ(g.cursor->cliques, 1u);
  EXPECT_TRUE(fs::exists(ps.front() / "midia/cursores.json"));
}

TEST_F(GravacaoReal, UmaPastaSomenteLeituraEncerraAGravacaoEGuardaTeclasECursor) {
  // Root writes anywhere: without its override the folder's mode holds.
  const std::string antes = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
  // Permissions are checked when a file is opened, so the video already open can still be written
  // after the chmod. What the folder refuses is new files. Ctrl+V is pressed after the change, and
  // the checks below rely only on the Ctrl+C from before it.
  const std::string s = rodar(config(0, "pt-BR") + "dorme 1000\ncmd gravar " + pedido_monitor() +
                                  "\n"
                                  "dorme 800\n"
                                  "sh xdotool key ctrl+c mousemove 300 300 click 1\n"
                                  "dorme 700\n"
                                  "sh chmod -R a-w proj/*.nodi; date +SOMENTE_LEITURA\\ %s.%N\n"
                                  "sh xdotool key ctrl+v\n" +
                                  vigiar_fase(30) + "dorme 2000\n",
                              antes);
  // Copied now because the second rodar further down overwrites stderr.txt.
  const std::string log = ler(raiz / "stderr.txt");
  const double atraso = mudanca_de_fase(s, "SOMENTE_LEITURA");
  EXPECT_GE(atraso, 0) << s << log;
  EXPECT_LT(atraso, 1.5) << s;
  const auto ps = projetos();
  ASSERT_EQ(ps.size(), 1u) << s;
  EXPECT_NE(log.find("gravação interrompida: A gravação parou: a pasta " + ps.front().string() +
                     " não aceita gravação."),
            std::string::npos)
      << log;
  // Without this file the project is still unfinished, so the successful read further down shows
  // that it was rebuilt from the media and logs.
  EXPECT_FALSE(fs::exists(ps.front() / "projeto.json"));

  // Writable again, the project opens from what the recording had written.
  ASSERT_EQ(std::system(("chmod -R u+w '" + ps.front().string() + "'").c_str()), 0);
  // The listing runs before the project is read, in a new process that shares nothing in memory
  // with the recording. Its output is kept for the failure message.
  const std::string lista = rodar("cmd listar_recentes {\"limite\":1}\n");
  auto p = ler_projeto(ps.front().string());
  ASSERT_TRUE(p) << p.error().texto() << lista << ler(raiz / "stderr.txt");
  const Gravacao& g = p->gravacoes.at(0);
  ASSERT_TRUE(g.teclas);
  EXPECT_NE(ler(ps.front() / "midia/teclas.json").find("\"Ctrl + C\""), std::string::npos);
  ASSERT_TRUE(g.cursor);
  // The script clicks once, before the folder becomes read-only, so that click must have reached
  // the disk by then or been saved despite the change.
  EXPECT_EQ(g.cursor->cliques, 1u);
  EXPECT_NE(ler(ps.front() / "midia/cursores.json").find("cursores/0.png"), std::string::npos);
}

}  // namespace
