#pragma once
// The facts the about window shows: the operating system, processor, memory,
// graphics adapters, monitors, hardware H.264 encoders and cameras (the
// audio endpoints are audio.h's), read afresh on each call. Each reader answers what it can and
// never fails outward. Blocking: call from the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/erro.h"

namespace nodi::plataforma {

struct SistemaOperacional {
  std::optional<std::string> nome;    // PRETTY_NAME of os-release
  std::optional<std::string> versao;  // VERSION_ID of os-release
  std::string nucleo;                 // the kernel release
  std::uint64_t ligado_ms = 0;        // since boot
};

struct Processador {
  std::optional<std::string> modelo;  // blanks collapsed
  unsigned threads = 0;               // logical processors online
  std::optional<std::uint32_t> mhz;   // nominal clock
};

struct Memoria {
  std::uint64_t total = 0, livre = 0;  // bytes
  unsigned carga = 0;                  // percent in use
};

struct AdaptadorVideo {
  std::string nome;
  std::uint64_t memoria_dedicada = 0;  // bytes, 0 when unknown
  bool software = false;               // a CPU renderer, not a card
};

struct MonitorSistema {
  unsigned largura = 0, altura = 0;  // pixels of the current mode
  unsigned taxa_hz = 0;              // 0 when unknown
  unsigned dpi = 96;
  bool primario = false;
};

SistemaOperacional ler_sistema_operacional();
Processador ler_processador();
std::optional<Memoria> ler_memoria();
// Every GPU the system offers, software renderers flagged.
std::vector<AdaptadorVideo> listar_adaptadores_video();
// In the system's order; the primary is flagged, not moved.
std::vector<MonitorSistema> listar_monitores_sistema();
// Friendly names of the hardware H.264 encoders that have a device here.
std::vector<std::string> codificadores_h264_hardware();

// The text formats behind the readers, for tests.
SistemaOperacional analisar_os_release(std::string_view texto);
Processador analisar_cpuinfo(std::string_view texto);
std::optional<Memoria> analisar_meminfo(std::string_view texto);

}  // namespace nodi::plataforma
