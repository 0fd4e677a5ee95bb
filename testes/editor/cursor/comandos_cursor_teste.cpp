// The cursor and camera commands over an open project, as the page calls
// them: what each answers with and without cursor data, and with a log that
// is not one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/aplicacao.h"
#include "base/idioma.h"
#include "captura/chamada_teste.h"
#include "captura/cursor.h"
#include "editor/estado_editor.h"
#include "editor/pasta_temporaria.h"
#include "plataforma/ponte.h"
#include "plataforma/pool.h"

namespace nodi {
namespace {

// The project is placed straight into the state and the command functions are called directly, so
// no projeto.json is needed: just the files in "midia" that a test writes.
class ComandosCursor : public ::testing::Test {
protected:
  void SetUp() override {
    app.pool = &pool;
    app.registrar_estado(estado);
    IDIOMA_UI = 1;
    std::filesystem::create_directories(t.caminho / "midia");
  }
  // The language is global to the process; leaving it in English would change the texts other
  // tests expect.
  void TearDown() override { IDIOMA_UI = 0; }

  // The duration sets the length of the tracks, which have 60 samples a second plus one. The audio
  // plan is null because the cursor and camera commands tested here work without a mix. With
  // com_cursor false the recording has no cursor entry at all.
  void abrir(double duracao, bool com_cursor = true) {
    Projeto p;
    p.versao = 1;
    p.gravacoes.emplace_back();
    auto& g = p.gravacoes[0];
    g.duracao = duracao;
    g.tela = {"midia/tela.mp4", 1920, 1080, 60, 0, "software"};
    if (com_cursor) g.cursor = MidiaCursor{"midia/cursor.bin", "midia/cursores.json", 0, true};
    *estado->aberto.escrever() = ProjetoAberto{t.caminho.string(), p, nullptr};
  }

  // Writes the magic and then the encoded records, replacing any earlier log. The stream closes on
  // return, so the next command finds the whole file.
  void log(const std::vector<RegistroCursor>& rs) {
    std::ofstream f(t.caminho / "midia" / "cursor.bin", std::ios::binary);
    f.write(MAGICO_CURSOR, sizeof MAGICO_CURSOR);
    for (const auto& r : rs) {
      const auto b = codificar_registro_cursor(r);
      f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
  }
  void escrever(const char* nome, const std::string& texto) {
    std::ofstream(t.caminho / "midia" / nome) << texto;
  }

  std::string chamar(CorpoComando corpo, const char* nome, std::string carga = "{}") {
    return teste::chamar(app, corpo, nome, std::move(carga));
  }
  // A binary reply is "B" followed by base64. Text that does not decode gives an empty vector,
  // which then fails the caller's size check.
  std::vector<std::uint8_t> bytes(CorpoComando corpo, const char* nome, std::string carga) {
    const auto e = chamar(corpo, nome, std::move(carga));
    EXPECT_EQ(e.substr(0, 1), "B") << e;
    return plataforma::de_base64(e.substr(1)).value_or(std::vector<std::uint8_t>{});
  }

  PastaTemporaria t;
  plataforma::Pool pool;
  Aplicacao app;
  std::shared_ptr<EstadoEditor> estado = std::make_shared<EstadoEditor>();
};

// A recording's log opening as the recorder writes it, then two presses.
const std::vector<RegistroCursor> LOG{{CURSOR_ORIGEM, 0, 100, 50, 0},
                                      {CURSOR_MOVIMENTO, 0, 600, 350, 0},
                                      {CURSOR_FORMA, 0, 0, 0, 0},
                                      {CURSOR_PRESSAO, 100'000'000, 700, 450, 0},
                                      {CURSOR_SOLTURA, 101'000'000, 700, 450, 0},
                                      {CURSOR_PRESSAO, 125'000'000, 710, 460, 1}};

// i is a byte offset and four bytes must follow it. Copying avoids reading a float through a
// pointer that may not be aligned for one.
float f32(const std::vector<std::uint8_t>& b, std::size_t i) {
  float v;
  std::memcpy(&v, b.data() + i, 4);
  return v;
}

TEST_F(ComandosCursor, SemProjetoAberto) {
  IDIOMA_UI = 0;
  // Each row carries arguments its command accepts, so the closed project is the only thing left
  // to complain about.
  for (auto [corpo, nome, carga] :
       {std::tuple{&cmd_trilha_camera, "trilha_camera", R"({"zooms":[]})"},
        std::tuple{&cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{}})"},
        std::tuple{&cmd_cursor_info, "cursor_info", "{}"}, std::tuple{&cmd_cliques, "cliques", "{}"},
        std::tuple{&cmd_zooms_automaticos, "zooms_automaticos", "{}"}})
    EXPECT_EQ(chamar(corpo, nome, carga), "E\"nenhum projeto aberto\"") << nome;
}

TEST_F(ComandosCursor, Trilhas) {
  abrir(10);
  // Log times count 100 ns units: the presses at 100000000 and 125000000 fall at 10 s and 12.5 s.
  log(LOG);
  const auto cursor = bytes(cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{}})");
  // 10 s x 60 samples + 1 for the closing instant = 601, at 12 bytes each. A cursor sample holds
  // two floats and four single bytes.
  EXPECT_EQ(cursor.size(), 7212u);
  EXPECT_EQ(f32(cursor, 0), 500.0f);  // relative to the captured area
  EXPECT_EQ(f32(cursor, 4), 300.0f);
  EXPECT_EQ(f32(cursor, 600 * 12), 600.0f);  // the press at 10 s pulls onto its position
  // The four bytes after the position of the first sample. The one at offset 10 is the opacity,
  // full here, and it is the byte that drops in AjusteParcialUsaOPadrao.
  EXPECT_EQ(cursor[8], 0);
  EXPECT_EQ(cursor[9], 0);
  EXPECT_EQ(cursor[10], 255);
  EXPECT_EQ(cursor[11], 0);

  const auto camera = bytes(cmd_trilha_camera, "trilha_camera", R"({"zooms":[]})");
  ASSERT_EQ(camera.size(), 7212u);
  // Without zooms every camera sample is scale 1 centred on (0.5, 0.5), in fractions of the frame.
  for (std::size_t k = 0; k < 601; ++k) {
    EXPECT_EQ(f32(camera, 12 * k), 1.0f);
    EXPECT_EQ(f32(camera, 12 * k + 4), 0.5f);
    EXPECT_EQ(f32(camera, 12 * k + 8), 0.5f);
  }
  // A zoom that follows the cursor: at full zoom it looks at (500, 300) of 1920x1080.
  const auto zoom = bytes(cmd_trilha_camera, "trilha_camera",
                          R"({"zooms":[{"inicio":1,"fim":5,"escala":2,"suavidade":0}]})");
  ASSERT_EQ(zoom.size(), 7212u);
  // Sample 180 is at 3 s, halfway through the zoom from 1 s to 5 s and so clear of both
  // transitions.
  EXPECT_EQ(f32(zoom, 180 * 12), 2.0f);
  EXPECT_NEAR(f32(zoom, 180 * 12 + 4), 500.0 / 1920, 1e-6);
  EXPECT_NEAR(f32(zoom, 180 * 12 + 8), 300.0 / 1080, 1e-6);

  // Only the start is compared, since the rest of the message describes the parsing error in
  // detail.
  EXPECT_EQ(chamar(cmd_trilha_camera, "trilha_camera", R"({"zooms":[{"inicio":"x"}]})")
                .rfind("E\"invalid args `zooms` for command `trilha_camera`: ", 0),
            0u);
  EXPECT_EQ(chamar(cmd_trilha_cursor, "trilha_cursor", "{}"),
            "E\"command trilha_cursor missing required key ajuste\"");
}

TEST_F(ComandosCursor, AjusteParcialUsaOPadrao) {
  abrir(10);
  log({{CURSOR_ORIGEM, 0, 0, 0, 0}, {CURSOR_MOVIMENTO, 0, 10, 10, 0}, {CURSOR_FORMA, 0, 0, 0, 0}});
  // suavizacao 0, everything else as cursor_padrao: hidden after 1.5 s of rest.
  const auto b = bytes(cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{"suavizacao":0}})");
  ASSERT_EQ(b.size(), 7212u);
  // Sample 90 is exactly 1.5 s, still fully visible; sample 91, one sixtieth of a second later,
  // has begun to fade, from 255 to 241.
  EXPECT_EQ(b[90 * 12 + 10], 255);
  EXPECT_EQ(b[91 * 12 + 10], 241);
}

TEST_F(ComandosCursor, ZoomsAutomaticos) {
  abrir(60);
  log({{CURSOR_ORIGEM, 0, 0, 0, 0},
       {CURSOR_PRESSAO, 100'000'000, 5, 5, 0},
       {CURSOR_PRESSAO, 125'000'000, 5, 5, 2}});
  // The presses at 10 s and 12.5 s merge into one zoom, from 10 - 0.6 = 9.4 to 12.5 + 1.6 = 14.1.
  // The second press uses button 2 and still counts, so this command does not look at left clicks
  // alone.
  EXPECT_EQ(chamar(cmd_zooms_automaticos, "zooms_automaticos"),
            "J[{\"inicio\":9.4,\"fim\":14.1,\"escala\":2.0,\"foco\":\"cursor\",\"x\":0.5,\"y\":0.5,"
            "\"suavidade\":0.65,"
            "\"transicao\":0.6,\"auto\":true,\"cliques\":2}]");
}

TEST_F(ComandosCursor, CliquesEInfo) {
  abrir(20);
  log(LOG);
  escrever("cursores.json",
           R"([{"arquivo":"cursores/0.png","hotspot_x":1,"hotspot_y":2,"largura":32,"altura":32}])");
  // Only the left press is listed; the one at 12.5 s has button 1.
  EXPECT_EQ(chamar(cmd_cliques, "cliques"), "J[10.0]");
  const std::string midia = (t.caminho / "midia").string();
  // Positions are relative to the captured area, whose origin is (100, 50): (700, 450) becomes
  // (600, 400) and (710, 460) becomes (610, 410). The image name comes back joined to the midia
  // folder.
  EXPECT_EQ(
      chamar(cmd_cursor_info, "cursor_info"),
      "J{\"formas\":[{\"arquivo\":\"" + midia +
          "/cursores/0.png\",\"hotspot_x\":1,\"hotspot_y\":2,\"largura\":32,\"altura\":32}],"
          "\"cliques\":[{\"t\":10.0,\"x\":600.0,\"y\":400.0,\"botao\":0},{\"t\":12.5,\"x\":610.0,\"y\":410.0,"
          "\"botao\":1}],\"mostrar\":true}");

  // Right-button presses only: no left clicks, but the info lists them.
  log({{CURSOR_ORIGEM, 0, 0, 0, 0}, {CURSOR_PRESSAO, 10'000'000, 3, 4, 1}});
  // The log was rewritten while the project stayed open, and the answer follows the new contents.
  EXPECT_EQ(chamar(cmd_cliques, "cliques"), "J[]");
  EXPECT_NE(chamar(cmd_cursor_info, "cursor_info")
                .find("\"cliques\":[{\"t\":1.0,\"x\":3.0,\"y\":4.0,\"botao\":1}]"),
            std::string::npos);
}

TEST_F(ComandosCursor, LogCorrompido) {
  abrir(10);
  // The text is long enough to hold the magic, so it is refused for its content and not for being
  // short.
  escrever("cursor.bin", "this is not a cursor log");
  escrever("cursores.json", R"([{"arquivo":"c.png","hotspot_x":0,"hotspot_y":0,"largura":1,"altura":1}])");
  const auto camera =
      bytes(cmd_trilha_camera, "trilha_camera", R"({"zooms":[{"inicio":1,"fim":5,"x":0.3,"y":0.4}]})");
  ASSERT_EQ(camera.size(), 7212u);
  EXPECT_NEAR(f32(camera, 180 * 12 + 4), 0.3, 1e-6);  // the zoom holds its own point
  EXPECT_NEAR(f32(camera, 180 * 12 + 8), 0.4, 1e-6);
  // Commands that cannot do their work without the log report it; the camera above and the click
  // list below carry on without it.
  EXPECT_EQ(chamar(cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{}})"), "E\"invalid cursor.bin\"");
  EXPECT_EQ(chamar(cmd_zooms_automaticos, "zooms_automaticos"), "E\"invalid cursor.bin\"");
  EXPECT_EQ(chamar(cmd_cliques, "cliques"), "J[]");
  // The shapes come from cursores.json, so a bad log empties the clicks and leaves the images
  // listed.
  const auto info = chamar(cmd_cursor_info, "cursor_info");
  EXPECT_NE(info.find("\"cliques\":[],\"mostrar\":true}"), std::string::npos) << info;
  EXPECT_NE(info.find("/midia/c.png\""), std::string::npos) << info;

  // Missing altogether: the system's text.
  std::filesystem::remove(t.caminho / "midia" / "cursor.bin");
  const auto falta = chamar(cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{}})");
  EXPECT_NE(falta.find("(os error 2)"), std::string::npos) << falta;
  // A camera with no zooms still gets its full track when the log is gone.
  EXPECT_EQ(bytes(cmd_trilha_camera, "trilha_camera", R"({"zooms":[]})").size(), 7212u);
}

TEST_F(ComandosCursor, SemDadosDeCursor) {
  // No midia folder at all: none of these may touch the disk.
  std::filesystem::remove_all(t.caminho / "midia");
  abrir(10, false);
  EXPECT_EQ(chamar(cmd_cursor_info, "cursor_info"), "J{\"formas\":[],\"cliques\":[],\"mostrar\":false}");
  EXPECT_EQ(chamar(cmd_cliques, "cliques"), "J[]");
  EXPECT_EQ(chamar(cmd_zooms_automaticos, "zooms_automaticos"), "J[]");
  // A recording without a cursor answers with zero bytes, not with an error and not with blank
  // samples.
  EXPECT_EQ(bytes(cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{}})").size(), 0u);
  // The camera track depends on the duration alone here, hence the usual 601 x 12 bytes.
  EXPECT_EQ(bytes(cmd_trilha_camera, "trilha_camera", R"({"zooms":[]})").size(), 7212u);
}

TEST_F(ComandosCursor, NomeForaDoProjetoNuncaEhAberto) {
  abrir(10);
  // Changes the stored name after opening, so the check has to happen when a command uses the
  // path.
  estado->aberto.escrever()->value().projeto.gravacoes[0].cursor->arquivo = "../fora/cursor.bin";
  EXPECT_EQ(chamar(cmd_trilha_cursor, "trilha_cursor", R"({"ajuste":{}})"),
            "E\"path outside the project: ../fora/cursor.bin\"");
  EXPECT_EQ(chamar(cmd_zooms_automaticos, "zooms_automaticos"),
            "E\"path outside the project: ../fora/cursor.bin\"");
  // The click list treats a refused path like an unreadable log and answers empty; the camera
  // likewise still delivers its track.
  EXPECT_EQ(chamar(cmd_cliques, "cliques"), "J[]");
  EXPECT_EQ(bytes(cmd_trilha_camera, "trilha_camera", R"({"zooms":[]})").size(), 7212u);
}

}  // namespace
}  // namespace nodi
