#pragma once
// The user's settings record, kept as config.json in the data folder. Values
// are not checked beyond their JSON types: the back end compares only
// `codificador` and `idioma`, every other meaning belongs to the front end.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/erro.h"
#include "captura/entradas.h"
#include "json/registro.h"

namespace nodi {

struct TamanhoRegiao {
  std::int32_t largura = 0;  // pixels
  std::int32_t altura = 0;
  bool operator==(const TamanhoRegiao&) const = default;
};

struct PrefExportacao {
  std::string formato = "mp4";
  std::uint32_t altura = 1080;
  std::uint32_t fps = 60;
  std::string qualidade = "alta";
  bool abrir_pasta = true;
  bool operator==(const PrefExportacao&) const = default;
};

// Declaration order is the key order of the file and of `config_ler`, and
// the element order of the array form.
struct Config {
  std::string fonte = "tela";
  std::uint64_t monitor = 0;
  std::uint32_t fps = 60;
  std::uint32_t contagem = 3;
  bool mostrar_cursor = true;
  bool teclas = false;
  EntradaAudio sistema;
  EntradaAudio microfone;
  EntradaWebcam webcam;
  std::vector<TamanhoRegiao> regioes_recentes{{1280, 720}, {1080, 1920}, {1200, 1200}};  // most recent first
  std::string pasta;  // empty: the default projects folder
  PrefExportacao exportacao;
  std::string tema = "escuro";
  std::string codificador = "auto";  // exactly "software" forces the software encoder
  bool barra = true;
  std::string idioma = "sistema";
  bool operator==(const Config&) const = default;
};

inline constexpr std::string_view ARQUIVO_CONFIG = "config.json";
inline constexpr std::string_view ARQUIVO_CONFIG_TEMPORARIO = "config.json.tmp";

// The record when config.json is missing or unreadable.
Config configuracao_padrao();

// config.json of the given folder; the default record when the file cannot
// be read or any part of it fails to decode. Never fails, logs nothing, and
// leaves the file as it is.
Config ler_configuracao(const std::string& pasta);

// Creates the folder, writes the pretty record to config.json.tmp and renames
// it over config.json. The caller holds the settings lock throughout so that
// two saves never share the twin. The error is the bare OS error of the
// failing step; config.json keeps its content when the write or the rename
// fails.
Resultado<> salvar_configuracao(const Config& config, const std::string& pasta);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::TamanhoRegiao> {
  static constexpr std::string_view nome = "TamanhoRegiao";
  static constexpr auto campos = std::tuple{
      campo("largura", &TamanhoRegiao::largura, Tipo::Obrigatorio),
      campo("altura", &TamanhoRegiao::altura, Tipo::Obrigatorio),
  };
};

template <>
struct nodi::json::Registro<nodi::PrefExportacao> {
  static constexpr std::string_view nome = "PrefExportacao";
  static constexpr auto campos = std::tuple{
      campo("formato", &PrefExportacao::formato),
      campo("altura", &PrefExportacao::altura),
      campo("fps", &PrefExportacao::fps),
      campo("qualidade", &PrefExportacao::qualidade),
      campo("abrir_pasta", &PrefExportacao::abrir_pasta),
  };
};

template <>
struct nodi::json::Registro<nodi::Config> {
  static constexpr std::string_view nome = "Config";
  static nodi::Config padrao() { return nodi::configuracao_padrao(); }
  static constexpr auto campos = std::tuple{
      campo("fonte", &Config::fonte),
      campo("monitor", &Config::monitor),
      campo("fps", &Config::fps),
      campo("contagem", &Config::contagem),
      campo("mostrar_cursor", &Config::mostrar_cursor),
      campo("teclas", &Config::teclas),
      campo("sistema", &Config::sistema),
      campo("microfone", &Config::microfone),
      campo("webcam", &Config::webcam),
      campo("regioes_recentes", &Config::regioes_recentes),
      campo("pasta", &Config::pasta),
      campo("exportacao", &Config::exportacao),
      campo("tema", &Config::tema),
      campo("codificador", &Config::codificador),
      campo("barra", &Config::barra),
      campo("idioma", &Config::idioma),
  };
};
