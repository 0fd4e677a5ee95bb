#pragma once
// The records nodi-json knows by name. Each subsystem adds its own with
// `registrar_tipo<T>("Nome")` in registros.cpp.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "json/json.h"

namespace nodi::ferramentas {

struct Saida {
  bool ok;
  std::string texto;  // the written form, or the error message
};

struct Conversor {
  // From text (`valor` false) or through a parsed value (`valor` true).
  std::function<Saida(std::string_view entrada, bool valor, bool bonito)> converter;
};

std::map<std::string, Conversor, std::less<>>& tabela();

template <class T>
void registrar_tipo(std::string nome) {
  tabela()[std::move(nome)] = Conversor{[](std::string_view entrada, bool valor, bool bonito) -> Saida {
    json::ResJson<T> r;
    if (valor) {
      auto v = json::analisar_valor(entrada);
      if (!v) return {false, v.error().texto()};
      r = json::de_valor<T>(*v);
    } else {
      r = json::de_texto<T>(entrada);
    }
    if (!r) return {false, r.error().texto()};
    return {true, bonito ? json::bonito(*r) : json::compacto(*r)};
  }};
}

void registrar_todos();

}  // namespace nodi::ferramentas
