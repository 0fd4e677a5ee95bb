/*
 * A capture engine that cannot record: monitors are still listed, the two preparation calls change
 * nothing, and starting a capture fails with a translated message.
 */
#include "gravacao/motor.h"

#include "base/idioma.h"
#include "captura/fontes.h"

namespace nodi {

namespace {

class SemCaptura final : public MotorCaptura {
public:
  void preparar_dispositivos(Estado&) override {}
  void abrir_monitores_audio(std::unique_ptr<MonitoresNivel>&, const Config&) override {}
  // Without the nodi:: qualifier the name would find this method and recurse.
  std::vector<InfoMonitor> listar_monitores() override { return nodi::listar_monitores(); }
  Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(Estado&, const Pedido&) override {
    return falha(std::string(msg("captura indisponível", "capture unavailable", "captura no disponible")));
  }
};

}  // namespace

std::shared_ptr<MotorCaptura> motor_sem_captura() {
  return std::make_shared<SemCaptura>();
}

}  // namespace nodi
