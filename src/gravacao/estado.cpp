#include "gravacao/estado.h"

#include "base/aplicacao.h"

namespace nodi {

std::string_view nome_fase(std::uint8_t fase) {
  switch (fase) {
    case 1: return "\"contagem\"";
    case 2: return "\"gravando\"";
    case 3: return "\"pausado\"";
    case 4: return "\"salvando\"";
    default: return "\"ocioso\"";
  }
}

Estado::Estado(std::string pasta_dados_, std::string pasta_projetos_padrao_, Config config_,
               std::shared_ptr<MotorCaptura> motor_)
    : pasta_dados(std::move(pasta_dados_)),
      pasta_projetos_padrao(std::move(pasta_projetos_padrao_)),
      config(std::move(config_)),
      motor(motor_ ? std::move(motor_) : motor_sem_captura()) {}

Estado::~Estado() {
  // One lock at a time; each capture's destructor stops and joins its thread.
  monitores_audio.travar()->reset();
  captura_webcam.travar()->reset();
  sessao_gravacao.travar()->reset();
}

void definir_fase(Estado& estado, Aplicacao& app, Fase fase) {
  *estado.fase.travar() = fase;
  // Announced after the lock is released: a window's answer may ask for it.
  if (app.shell) (void)app.shell->emitir("gravacao-fase", std::string(nome_fase(fase)));
}

Fase ler_fase(Estado& estado) {
  return estado.fase.copia();
}

bool ha_sessao(Estado& estado) {
  return static_cast<bool>(*estado.sessao_gravacao.travar());
}

}  // namespace nodi
