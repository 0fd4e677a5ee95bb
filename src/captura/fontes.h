#pragma once
// Monitors, capturable windows and their JPEG thumbnails. Stateless: every
// call asks the desktop afresh.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "captura/monitor.h"
#include "captura/pedido.h"
#include "json/registro.h"
#include "base/erro.h"

namespace nodi {

struct InfoJanela {
  std::int64_t id = 0;
  std::string titulo;
  std::string app;
  std::int32_t x = 0, y = 0, largura = 0, altura = 0;
};

struct ListaFontes {
  std::vector<InfoMonitor> monitores;
  std::vector<InfoJanela> janelas;
};

// Primary first, then by x, then by y. When no monitor says it is primary
// (a bare X server), the one holding (0, 0), else the first, counts as such.
std::vector<InfoMonitor> listar_monitores();
// Topmost first; our own windows, tool windows, owned, minimised, hidden,
// untitled and tiny (< 120 x 80) ones are left out.
std::vector<InfoJanela> listar_janelas();

// "monitor not found" in the UI language.
std::string monitor_nao_encontrado();

// The file stem with its first character upper-cased: "/usr/bin/xterm" → "Xterm".
std::string nome_app(const std::string& caminho);

struct Miniatura {
  std::uint32_t largura = 0, altura = 0;
};
// The thumbnail size for a w x h source at most `maximo` wide (never enlarged).
Miniatura tamanho_miniatura(std::int32_t w, std::int32_t h, std::uint32_t maximo);

Resultado<std::vector<std::uint8_t>> miniatura_monitor(std::int64_t id, std::uint32_t maximo);
Resultado<std::vector<std::uint8_t>> miniatura_janela(std::int64_t janela, std::uint32_t maximo);
// A region relative to a monitor.
Resultado<std::vector<std::uint8_t>> miniatura_regiao(std::int64_t monitor, std::int32_t x, std::int32_t y,
                                                      std::int32_t largura, std::int32_t altura,
                                                      std::uint32_t maximo);
// Area-averaged BGRA reduction, then JPEG quality 82, 4:2:0.
Resultado<std::vector<std::uint8_t>> reduzir_jpeg(const std::uint8_t* bgra, std::int32_t w, std::int32_t h,
                                                  std::size_t passo, std::uint32_t maximo);

// Writes miniatura.jpg (at most 480 wide) into the folder; errors are dropped.
void salvar_miniatura(const std::string& pasta, const Pedido& alvo);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::InfoJanela> {
  static constexpr std::string_view nome = "InfoJanela";
  static constexpr auto campos = std::tuple{
      campo("id", &InfoJanela::id, Tipo::Obrigatorio),
      campo("titulo", &InfoJanela::titulo, Tipo::Obrigatorio),
      campo("app", &InfoJanela::app, Tipo::Obrigatorio),
      campo("x", &InfoJanela::x, Tipo::Obrigatorio),
      campo("y", &InfoJanela::y, Tipo::Obrigatorio),
      campo("largura", &InfoJanela::largura, Tipo::Obrigatorio),
      campo("altura", &InfoJanela::altura, Tipo::Obrigatorio),
  };
};

template <>
struct nodi::json::Registro<nodi::ListaFontes> {
  static constexpr std::string_view nome = "ListaFontes";
  static constexpr auto campos = std::tuple{
      campo("monitores", &ListaFontes::monitores, Tipo::Obrigatorio),
      campo("janelas", &ListaFontes::janelas, Tipo::Obrigatorio),
  };
};
