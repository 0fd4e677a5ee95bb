/*
 * Looks up a command's arguments by key in the JSON text of a call. The constructor parses once
 * and stores a syntax fault, since it has no result to return; bruto reports it on lookup, and
 * canal builds on bruto.
 */
#include "app/comandos/comandos.h"
#include "app/despachante.h"

namespace nodi {

Argumentos::Argumentos(const Chamada& c) : c_(c) {
  if (const auto* t = std::get_if<std::string>(&c.carga)) {
    bytes_ = false;
    if (!t->empty()) {
      auto v = json::analisar_valor(*t);
      if (v) valor_ = std::move(*v);
      else erro_sintaxe_ = v.error().texto();
    }
  }
}

// For a value such as {"__canal": 7}, passes 7 to the shell. A missing shell gives the same type
// error.
Resultado<plataforma::Canal> Argumentos::canal(Aplicacao& app, std::string_view chave) {
  auto v = bruto(chave, true);
  if (!v) return std::unexpected(v.error());
  const json::Valor* id = (*v)->campo("__canal");
  const json::Numero* n = id ? id->numero() : nullptr;
  if (!n || n->tipo != json::Numero::Tipo::U64 || !app.shell)
    return falha(fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected a channel", chave,
                             c_.comando, json::descrever(**v)));
  return app.shell->canal(c_, n->u);
}

// Payload and syntax faults come first, so neither is reported as a missing key. An absent
// optional key succeeds with a null pointer.
Resultado<const json::Valor*> Argumentos::bruto(std::string_view chave, bool obrigatorio) {
  if (bytes_)
    return falha(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                             c_.comando, chave));
  if (!erro_sintaxe_.empty())
    return falha(fmt::format("invalid args `{}` for command `{}`: {}", chave, c_.comando, erro_sintaxe_));
  const json::Valor* v = valor_.campo(chave);
  if (!v && obrigatorio) return falha(fmt::format("command {} missing required key {}", c_.comando, chave));
  return v;
}


}  // namespace nodi
