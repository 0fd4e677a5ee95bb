/*
 * Makes the context once, on first use, and both functions share that object.
 */
#include "app/contexto.h"

namespace nodi {

namespace {
const Contexto& unico() {
  static const Contexto c = contexto_gerado();
  return c;
}
}  // namespace

Contexto criar_contexto() {
  return unico();
}

const Contexto& contexto_atual() {
  return unico();
}

}  // namespace nodi
