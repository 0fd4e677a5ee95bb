#pragma once
// What many tests need: a command's output and a whole file as text.
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/arquivos.h"

namespace nodi::teste {

// What a shell command prints on its standard output.
inline std::string saida_de(const std::string& comando) {
  std::string saida;
  if (FILE* p = ::popen(comando.c_str(), "r")) {
    char b[4096];
    while (std::size_t n = std::fread(b, 1, sizeof b, p)) saida.append(b, n);
    ::pclose(p);
  }
  return saida;
}

// The file's bytes; empty when it cannot be read.
inline std::string ler_texto(const std::filesystem::path& p) { return ler_arquivo(p.string()).value_or(""); }

}  // namespace nodi::teste
