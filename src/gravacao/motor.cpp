#include "gravacao/motor.h"

#include "lib/idioma.h"
#include "plataforma/janelas.h"

namespace nodi {

std::vector<InfoMonitor> monitores_da_tela() {
  std::vector<InfoMonitor> r;
  for (const auto& m : plataforma::listar_monitores_tela()) {
    InfoMonitor i;
    i.id = m.id;
    i.nome = m.nome;
    i.principal = m.principal;
    i.x = m.area.x;
    i.y = m.area.y;
    i.largura = m.area.largura;
    i.altura = m.area.altura;
    i.hz = m.hz;
    i.escala = m.escala;
    r.push_back(std::move(i));
  }
  return r;
}

namespace {

class SemCaptura final : public MotorCaptura {
public:
  void preparar_dispositivos(Estado&) override {}
  void abrir_monitores_audio(Estado&, const Config&) override {}
  std::vector<InfoMonitor> listar_monitores() override { return monitores_da_tela(); }
  Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(Estado&, const Pedido&) override {
    return falha(std::string(msg("captura indisponível", "capture unavailable", "captura no disponible")));
  }
};

}  // namespace

std::shared_ptr<MotorCaptura> motor_sem_captura() {
  return std::make_shared<SemCaptura>();
}

}  // namespace nodi
