#include "registros.h"

#include <cstdint>
#include <string>

#include "gravacao/configuracao.h"
#include "lib/estado_janela.h"

namespace nodi::ferramentas {

std::map<std::string, Conversor, std::less<>>& tabela() {
  static std::map<std::string, Conversor, std::less<>> t;
  return t;
}

void registrar_todos() {
  registrar_tipo<float>("f32");
  registrar_tipo<double>("f64");
  registrar_tipo<std::uint32_t>("u32");
  registrar_tipo<std::string>("texto");
  registrar_tipo<json::Valor>("valor");
  registrar_tipo<EstadoJanela>("EstadoJanela");
  registrar_tipo<Config>("Config");
  registrar_tipo<Config>("Configuracao");
}

}  // namespace nodi::ferramentas
