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

// The length GStreamer gives the file, in seconds; -1 when it gives none.
inline double duracao_gstreamer(const std::filesystem::path& p) {
  const std::string s = saida_de("gst-discoverer-1.0 '" + p.string() + "' 2>&1");
  const auto i = s.find("Duration: ");
  int h = 0, m = 0;
  double seg = 0;
  if (i == std::string::npos || std::sscanf(s.c_str() + i, "Duration: %d:%d:%lf", &h, &m, &seg) != 3)
    return -1;
  return h * 3600.0 + m * 60.0 + seg;
}

}  // namespace nodi::teste
