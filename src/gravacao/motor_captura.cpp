/*
 * Connects the recording state to the capture session: the GPU set, the settings and the projects
 * folder are gathered into one EntradaCaptura and handed over. Audio and webcam go in as
 * callbacks, which lock the state's shared captures only while they run. The recorded audio tracks
 * hang on the same captures that feed the level meters. The callbacks refer to the state, so it
 * must outlive the session that holds them.
 */
#include "gravacao/motor_captura.h"

#include "captura/dispositivos.h"
#include "captura/fontes.h"
#include "captura/sessao.h"
#include "captura/video.h"
#include "captura/webcam.h"
#include "gravacao/estado.h"
#include "gravacao/projetos.h"

namespace nodi {

namespace {

class Motor final : public MotorCaptura {
public:
  // The result is dropped because iniciar_captura asks for the set again and returns the error
  // then.
  void preparar_dispositivos(Estado& estado) override { (void)dispositivo_gpu(estado.conjunto_gpu); }

  void abrir_monitores_audio(std::unique_ptr<MonitoresNivel>& m, const Config& config) override {
    // An empty slot, or one with another kind of monitors, gets a new object; otherwise the
    // captures already there are kept.
    if (!capturas_audio(m.get())) m = std::make_unique<MedidoresNivelAudio>();
    nodi::abrir_monitores_audio(*capturas_audio(m.get()), config.sistema, config.microfone);
  }

  std::vector<InfoMonitor> listar_monitores() override { return nodi::listar_monitores(); }

  Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(Estado& estado, const Pedido& pedido) override {
    auto gpu = dispositivo_gpu(estado.conjunto_gpu);
    if (!gpu) return std::unexpected(gpu.error());
    EntradaCaptura e;
    e.pedido = pedido;
    e.gpu = *gpu;
    {
      // The fields below come from one copy, so a settings change meanwhile cannot mix old and new
      // values.
      const Config config = estado.config.copia();
      e.fps = config.fps;
      e.mostrar_cursor = config.mostrar_cursor;
      e.teclas = config.teclas;
      e.sistema = config.sistema;
      e.microfone = config.microfone;
      e.webcam = config.webcam;
    }
    e.pasta_projetos = pasta_projetos_atual(estado);
    // The armed tracks' error slots, read by the session's watcher.
    auto leitores =
        std::make_shared<std::vector<std::pair<std::string, std::function<std::optional<std::string>()>>>>();
    e.armar_audio = [&estado, leitores](const std::filesystem::path& midia, std::shared_ptr<Relogio> relogio,
                                        bool sistema, bool microfone) {
      auto m = estado.monitores_audio.travar();
      MonitoresAudio* c = capturas_audio(m->get());
      if (!c) return std::pair{false, false};
      auto armar = [&](FonteAudio fonte, const char* arquivo) {
        if (!abrir_wav_gravacao(*c, midia, relogio, fonte, arquivo)) return false;
        leitores->emplace_back(arquivo, c->slot(fonte)->leitor_erro());
        return true;
      };
      // A source that was not asked for is false without reaching armar; the pair tells which
      // tracks really opened.
      const bool s = sistema && armar(FonteAudio::Sistema, "sistema.wav");
      const bool mi = microfone && armar(FonteAudio::Microfone, "microfone.wav");
      return std::pair{s, mi};
    };
    // A lost device is no write failure: that track only ends.
    e.falha_audio = [leitores]() -> std::optional<Erro> {
      // armar_audio fills this shared list, so there is nothing to report before it has run.
      for (const auto& [arquivo, ler] : *leitores)
        if (auto t = ler(); t && falha_de_escrita(*t)) return Erro(*t).contexto(arquivo);
      return std::nullopt;
    };
    // The device is copied into the closure because `e` is moved away below.
    e.armar_webcam = [&estado, dispositivo = e.webcam.dispositivo](
                         const std::filesystem::path& midia,
                         std::shared_ptr<Relogio> relogio) -> Resultado<> {
      auto slot = estado.captura_webcam.travar();
      if (auto r = abrir_webcam(*slot, dispositivo); !r) return r;
      return criar_escritor_webcam(*slot, midia, std::move(relogio));
    };
    return nodi::iniciar_captura(std::move(e));
  }
};

}  // namespace

std::shared_ptr<MotorCaptura> motor_captura() {
  return std::make_shared<Motor>();
}

MonitoresAudio* capturas_audio(MonitoresNivel* monitores) {
  // The cast gives null for a null pointer as well as for another type, so callers need one test.
  auto* n = dynamic_cast<MedidoresNivelAudio*>(monitores);
  return n ? &n->capturas : nullptr;
}

}  // namespace nodi
