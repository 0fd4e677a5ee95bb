/*
 * Serves both ends of an encoding test: single-colour GPU frames and a fresh folder going in, then
 * the finished file judged by ffprobe or by its raw bytes. A texture that cannot be made or filled
 * comes back null, and a probe that prints nothing gives an empty map, so a test sees the failure
 * in the result.
 */
#pragma once
// Helpers for tests that write media: ffprobe's view of a file, and the
// textures they feed the encoder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "plataforma/gpu.h"
#include "apoio.h"

namespace nodi::teste {

// key=value lines of ffprobe for the first stream of a kind ("v" or "a").
inline std::map<std::string, std::string> sondar(const std::filesystem::path& arquivo, const char* tipo = "v") {
  // Counting packets makes ffprobe read the whole stream, and nw=1 drops the section wrappers,
  // leaving plain lines.
  const std::string s = saida_de("ffprobe -v error -count_packets -select_streams " + std::string(tipo) +
                                 ":0 -show_entries stream=codec_name,profile,width,height,color_space,"
                                 "color_range,nb_read_packets,sample_rate,channels,duration -of default=nw=1 '" +
                                 arquivo.string() + "' 2>/dev/null");
  std::map<std::string, std::string> r;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto fim = s.find('\n', i);
    const std::string linha = s.substr(i, fim == std::string::npos ? std::string::npos : fim - i);
    // Split at the first equals sign, so "width=64" gives r["width"] = "64"; values stay text.
    if (const auto igual = linha.find('='); igual != std::string::npos) r[linha.substr(0, igual)] = linha.substr(igual + 1);
    if (fim == std::string::npos) break;
    i = fim + 1;
  }
  return r;
}

inline int contar(const std::filesystem::path& arquivo, const std::string& caixa) {
  const std::string d = ler_texto(arquivo);
  int n = 0;
  // Resumes one byte after each hit, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (auto p = d.find(caixa); p != std::string::npos; p = d.find(caixa, p + 1)) ++n;
  return n;
}

// A texture filled with one BGRA colour.
inline std::shared_ptr<plataforma::gpu::Textura> textura_solida(plataforma::gpu::ConjuntoGpu& g, std::uint32_t w,
                                                                 std::uint32_t h, std::uint8_t b, std::uint8_t gr,
                                                                 std::uint8_t r) {
  auto t = g.criar_textura({w, h});
  if (!t) return nullptr;
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = b;
    px[i + 1] = gr;
    px[i + 2] = r;
    px[i + 3] = 255;
  }
  if (!g.enviar(**t, px.data(), std::size_t(w) * 4)) return nullptr;
  return *t;
}

inline std::filesystem::path pasta_temporaria(const std::string& nome) {
  // The process id keeps parallel test processes apart. Asking twice for one name in a process
  // empties the first folder.
  auto p = std::filesystem::temp_directory_path() / ("nodi-" + nome + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace nodi::teste
