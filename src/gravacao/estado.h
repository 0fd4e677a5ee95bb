#pragma once
// The recording state: one shared instance for the life of the process.
// Each field group is bound to its own lock; code that needs several takes
// them in the order subscribers, audio monitors, capture session, phase, and
// never holds the settings, webcam or overlay lock together with another
// (checked in debug builds, see travas.h). No state lock is held while a
// blocking task is awaited.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "captura/sessao.h"
#include "captura/video.h"
#include "gravacao/configuracao.h"
#include "gravacao/modo_overlay.h"
#include "gravacao/motor.h"
#include "gravacao/travas.h"
#include "base/protegido.h"
#include "base/ultimo_pedido.h"
#include "plataforma/shell.h"

namespace nodi {

class Aplicacao;
class CapturaWebcam;  // the capture engine's

enum class Fase : std::uint8_t { ocioso = 0, contagem = 1, gravando = 2, pausado = 3, salvando = 4 };

// The phase's name as a JSON string ("\"gravando\""); any other byte reads as "ocioso".
std::string_view nome_fase(std::uint8_t fase);
inline std::string_view nome_fase(Fase f) { return nome_fase(static_cast<std::uint8_t>(f)); }

struct Assinante {
  std::uint32_t id = 0;
  plataforma::Canal canal;
};

struct Estado {
  // The fallbacks are the set-up's when the shell resolves no folder; no
  // engine means the one without capture.
  explicit Estado(std::string pasta_dados = ".", std::string pasta_projetos_padrao = "Nodi", Config config = {},
                  std::shared_ptr<MotorCaptura> motor = nullptr);
  // Stops the audio and webcam captures and releases a session still stored.
  ~Estado();
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;

  const std::string pasta_dados;
  const std::string pasta_projetos_padrao;
  Protegido<Config, TravaOrdenada<Posto::config>> config;
  CelulaGpu conjunto_gpu;
  Protegido<std::unique_ptr<MonitoresNivel>, TravaOrdenada<Posto::monitores_audio>> monitores_audio;
  Protegido<std::shared_ptr<CapturaWebcam>, TravaOrdenada<Posto::webcam>> captura_webcam;
  Protegido<std::unique_ptr<SessaoGravacao>, TravaOrdenada<Posto::sessao>> sessao_gravacao;
  Protegido<ModoOverlay, TravaOrdenada<Posto::overlay>> modo_overlay;
  Protegido<std::vector<Assinante>, TravaOrdenada<Posto::assinantes>> assinantes;
  std::atomic<std::uint32_t> proximo_id{1};
  Protegido<Fase, TravaOrdenada<Posto::fase>> fase{Fase::ocioso};
  std::atomic<bool> previa_ativa{false};
  // The newest webcam preview request (start or stop) that has acted; taken
  // under the webcam lock. A stop never ends a preview asked for after it.
  UltimoPedido pedido_previa;
  // The newest settings save applied to the record and the file, taken under
  // the settings lock; and the newest that reopened the audio monitors, taken
  // under the audio lock.
  UltimoPedido config_aplicada;
  UltimoPedido monitores_reabertos;
  std::atomic<bool> status_ativo{false};

  const std::shared_ptr<MotorCaptura> motor;
};

// Stores the phase, then announces it to every window with the lock released.
// A value equal to the current one is announced again.
void definir_fase(Estado& estado, Aplicacao& app, Fase fase);

Fase ler_fase(Estado& estado);

// Whether a capture session is stored (looks under the session lock only).
bool ha_sessao(Estado& estado);

}  // namespace nodi
