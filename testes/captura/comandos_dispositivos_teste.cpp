// listar_audio, listar_webcams, previa_webcam and desligar_previa_webcam as
// the page calls them, on the test environment's sound server.
#include <gtest/gtest.h>

#include "captura/dispositivos.h"
#include "chamada_teste.h"
#include "gravacao/estado.h"
#include "app/comandos/comandos.h"
#include "base/idioma.h"

namespace nodi {
namespace {

// A shell without windows: channels exist, nothing is shown.
class ShellMudo final : public plataforma::Shell {
public:
  void ao_comando(Despachante) override {}
  void ao_evento_janela(TratadorEventoJanela) override {}
  Resultado<void> registrar_esquema(const std::string&, TratadorEsquema) override { return {}; }
  // Creating a window fails here and `janela` finds none, so a command under test gets no window
  // from this shell.
  Resultado<plataforma::Janela*> criar_janela(const plataforma::OpcoesJanela&) override { return falha("none"); }
  plataforma::Janela* janela(std::string_view) override { return nullptr; }
  std::vector<std::string> rotulos() const override { return {}; }
  Resultado<void> emitir(std::string, std::string) override { return {}; }
  Resultado<void> emitir_para(std::string, std::string, std::string) override { return {}; }
  plataforma::Canal canal(const plataforma::Chamada&, std::uint64_t id) override { return novo_canal(0, 0, id); }
  int executar() override { return 0; }
  void sair(int) override {}

protected:
  bool enviar_canal(std::uint64_t, std::uint64_t, std::uint64_t, std::string) override { return true; }
  bool vista_viva(std::uint64_t, std::uint64_t) const override { return true; }
};

// `shell` is declared before `app`, so it is destroyed after it and the raw pointer in `app.shell`
// stays valid for the whole life of `app`. `estado` is shared with the application: a test can
// change it before a call and inspect it afterwards.
struct Ambiente {
  ShellMudo shell;
  Aplicacao app;
  std::shared_ptr<Estado> estado = std::make_shared<Estado>();
  Ambiente() {
    app.shell = &shell;
    app.registrar_estado(estado);
  }

  // The answer is one string whose first character tells its kind: `J` before JSON, `E` before a
  // JSON-quoted error message.
  std::string chamar(CorpoComando corpo, std::string nome, std::string carga) {
    return teste::chamar(app, corpo, std::move(nome), std::move(carga));
  }
};

TEST(ComandosDispositivos, AudioListsEndpointsAndWhatTheMonitorsHoldOpen) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs scripts/ambiente-teste";
  Ambiente a;
  // No monitors running: both open devices are null.
  auto vazio = a.chamar(cmd_listar_audio, "listar_audio", "{}");
  ASSERT_EQ(vazio.substr(0, 1), "J") << vazio;
  // The closing brace is part of the searched text, so the two null fields must also be the last
  // ones in the object.
  EXPECT_NE(vazio.find(",\"sistema_aberto\":null,\"microfone_aberto\":null}"), std::string::npos) << vazio;

  auto niveis = std::make_unique<MedidoresNivelAudio>();
  abrir_monitores_audio(niveis->capturas, {true, std::nullopt}, {true, std::nullopt});
  // Checked before the move below, which leaves `niveis` empty. From then on the command sees the
  // open captures through the shared state.
  ASSERT_TRUE(niveis->capturas.sistema && niveis->capturas.microfone);
  *a.estado->monitores_audio.travar() = std::move(niveis);
  const auto r = a.chamar(cmd_listar_audio, "listar_audio", "{}");
  ASSERT_EQ(r.substr(0, 1), "J") << r;
  auto lista = json::de_texto<ListaAudio>(r.substr(1));
  ASSERT_TRUE(lista) << r;
  ASSERT_FALSE(lista->saidas.empty());
  EXPECT_EQ(lista->saidas[0].id, "nodi_saida");  // the default output, first
  EXPECT_TRUE(lista->saidas[0].padrao);
  // The default output sits at index 0, so a second entry marked as default would be a mistake.
  for (std::size_t i = 1; i < lista->saidas.size(); ++i) EXPECT_FALSE(lista->saidas[i].padrao);
  ASSERT_FALSE(lista->entradas.empty());
  // The sound server names the loopback source of an output with the suffix `.monitor`; those must
  // not be offered as microphones.
  for (const auto& d : lista->entradas) EXPECT_FALSE(d.id.ends_with(".monitor")) << d.id;
  EXPECT_EQ(lista->sistema_aberto, "nodi_saida");
  EXPECT_EQ(lista->microfone_aberto, lista->entradas[0].id);
  // Position 0 makes this a prefix check. It fixes the key names and their order in the raw text,
  // which the parsed copy above cannot show.
  EXPECT_EQ(r.find("J{\"saidas\":[{\"id\":\"nodi_saida\",\"nome\":"), 0u) << r;
}

TEST(ComandosDispositivos, NoCameraOnThisMachine) {
  if (std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "a camera is attached";
  // The interface language is a global: 1 gives the English messages compared below. It goes back
  // to 0 at the end so that later tests start from the default.
  IDIOMA_UI = 1;
  Ambiente a;
  EXPECT_EQ(a.chamar(cmd_listar_webcams, "listar_webcams", "{}"), "J[]");
  EXPECT_EQ(a.chamar(cmd_previa_webcam, "previa_webcam", "{\"dispositivo\":null,\"canal\":{\"__canal\":7}}"),
            "E\"no webcam found\"");
  // A preview that failed to start must not leave the state marked as active.
  EXPECT_FALSE(a.estado->previa_ativa.load());
  // A device id from the page is only matched, never opened: still nothing found.
  EXPECT_EQ(
      a.chamar(cmd_previa_webcam, "previa_webcam", "{\"dispositivo\":\"/etc/passwd\",\"canal\":{\"__canal\":7}}"),
      "E\"no webcam found\"");
  // Turning the preview off when none is on is a success that answers null, not an error.
  EXPECT_EQ(a.chamar(cmd_desligar_previa_webcam, "desligar_previa_webcam", "{}"), "Jnull");
  EXPECT_FALSE(*a.estado->captura_webcam.travar());
  // `dispositivo` may be null but `canal` has to be present. The error names the key instead of
  // the webcam, so the arguments are checked before any camera is looked for.
  EXPECT_NE(a.chamar(cmd_previa_webcam, "previa_webcam", "{\"dispositivo\":null}").find("missing required key canal"),
            std::string::npos);
  IDIOMA_UI = 0;
}

}  // namespace
}  // namespace nodi
