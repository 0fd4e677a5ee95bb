#pragma once
// The system information of the about window: titled sections of
// label-value lines, every text already in the UI language and every number
// already formatted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/registro.h"
#include "base/erro.h"
#include "plataforma/audio.h"
#include "plataforma/sistema_info.h"
#include "plataforma/webcam.h"

namespace nodi {

struct SecaoSistema {
  std::string titulo;
  std::vector<std::array<std::string, 2>> linhas;  // [label, value]
};

// Everything the sections are made from, as the platform reads it.
struct FatosSistema {
  plataforma::SistemaOperacional sistema;
  plataforma::Processador processador;
  std::optional<plataforma::Memoria> memoria;
  std::vector<plataforma::AdaptadorVideo> adaptadores;
  std::vector<plataforma::MonitorSistema> monitores;
  std::vector<std::string> codificadores;
  Resultado<std::vector<plataforma::DispositivoAudio>> saidas = falha("not read");
  Resultado<std::vector<plataforma::DispositivoAudio>> entradas = falha("not read");
  std::vector<plataforma::DispositivoVideo> cameras;
};

// The version text of this build.
std::string_view versao_aplicacao();

// Reads the facts afresh and builds the sections. Blocking.
std::vector<SecaoSistema> coletar_info_sistema(std::string_view versao);
// The sections from given facts; sections without lines are left out.
std::vector<SecaoSistema> montar_secoes(const FatosSistema& fatos, std::string_view versao);

// "16 GB", "7.5 GB" ("7,5 GB" outside English).
std::string formatar_gb(std::uint64_t bytes);
// "59 min", "1 h 0 min"; no day unit.
std::string formatar_ligado(std::uint64_t ms);
// "3.60 GHz" ("3,60 GHz" outside English).
std::string formatar_ghz(std::uint32_t mhz);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::SecaoSistema> {
  static constexpr std::string_view nome = "SecaoSistema";
  static constexpr auto campos = std::tuple{
      campo("titulo", &SecaoSistema::titulo, Tipo::Obrigatorio),
      campo("linhas", &SecaoSistema::linhas, Tipo::Obrigatorio),
  };
};
