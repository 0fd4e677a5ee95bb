/*
 * Turns the overlay window's current mode into compact JSON by writing tokens straight into one
 * json::Escritor. The chain of tests finds the variant's active alternative, and each branch
 * writes its tag first and then the keys that belong to it, so the hidden mode gives just
 * {"modo":"oculto"}.
 */
#include "gravacao/modo_overlay.h"

#include "json/json.h"

namespace nodi {

namespace {

// A frame at 10, 20 that is 300 wide and 200 high comes out as [10,20,300,200].
void retangulo(json::Escritor& e, const RetanguloMonitor& r) {
  e.abrir_lista();
  e.inteiro(r.x);
  e.inteiro(r.y);
  e.inteiro(r.largura);
  e.inteiro(r.altura);
  e.fechar_lista();
}

}  // namespace

std::string json_modo_overlay(const ModoOverlay& modo) {
  json::Escritor e;
  e.abrir_objeto();
  e.chave("modo");
  if (std::holds_alternative<OverlayOculto>(modo)) {
    e.texto("oculto");
  } else if (const auto* r = std::get_if<OverlayRegiao>(&modo)) {
    e.texto("regiao");
    e.chave("monitor");
    e.bruto(json::compacto(r->monitor));
    e.chave("recentes");
    e.abrir_lista();
    for (const auto& [l, a] : r->recentes) {
      e.abrir_lista();
      e.inteiro(l);
      e.inteiro(a);
      e.fechar_lista();
    }
    e.fechar_lista();
    // An absent size is written as null, so the key is there in both cases.
    e.chave("inicial");
    if (r->inicial) {
      e.abrir_lista();
      e.natural((*r->inicial)[0]);
      e.natural((*r->inicial)[1]);
      e.fechar_lista();
    } else {
      e.nulo();
    }
  } else if (const auto* c = std::get_if<OverlayContagem>(&modo)) {
    e.texto("contagem");
    e.chave("segundos");
    e.natural(c->segundos);
    e.chave("regiao");
    if (c->regiao) retangulo(e, *c->regiao);
    else e.nulo();
  } else if (const auto* m = std::get_if<OverlayMoldura>(&modo)) {
    e.texto("moldura");
    e.chave("regiao");
    retangulo(e, m->regiao);
  }
  e.fechar_objeto();
  return std::move(e).saida();
}

}  // namespace nodi
