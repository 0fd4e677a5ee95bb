// nodi-json [--valor] [--bonito] RECORD < text
// Decodes standard input as RECORD and prints its compact (or pretty) form;
// on a fault prints the message on one line and exits 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "registros.h"

int main(int argc, char** argv) {
  using namespace nodi::ferramentas;
  registrar_todos();
  bool valor = false, bonito = false;
  std::string nome;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--valor") valor = true;
    else if (a == "--bonito") bonito = true;
    else nome = a;
  }
  const auto it = tabela().find(nome);
  if (it == tabela().end()) {
    std::string nomes;
    for (const auto& [n, _] : tabela()) nomes += " " + n;
    std::cerr << "uso: nodi-json [--valor] [--bonito] REGISTRO < texto\nregistros:" << nomes << "\n";
    return 2;
  }
  std::string entrada((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const Saida s = it->second.converter(entrada, valor, bonito);
  if (!s.ok) {
    std::cout << s.texto << "\n";
    return 1;
  }
  std::cout << s.texto;
  std::cout.flush();
  return 0;
}
