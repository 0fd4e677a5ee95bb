#pragma once
// The audio and webcam entries of the settings record: the capture opens its
// devices by them, and the settings record (gravacao/configuracao.h) is
// built on them.
#include <optional>
#include <string>
#include <string_view>

#include "json/registro.h"

namespace nodi {

struct EntradaAudio {
  bool ativo = true;
  std::optional<std::string> dispositivo;  // endpoint id; none: the system's default device
  bool operator==(const EntradaAudio&) const = default;
};

struct EntradaWebcam {
  bool ativo = false;
  std::optional<std::string> dispositivo;  // none: the first device listed
  std::string forma = "circulo";
  bool operator==(const EntradaWebcam&) const = default;
};

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::EntradaAudio> {
  static constexpr std::string_view nome = "EntradaAudio";
  static constexpr auto campos = std::tuple{
      campo("ativo", &EntradaAudio::ativo),
      campo("dispositivo", &EntradaAudio::dispositivo),
  };
};

template <>
struct nodi::json::Registro<nodi::EntradaWebcam> {
  static constexpr std::string_view nome = "EntradaWebcam";
  static constexpr auto campos = std::tuple{
      campo("ativo", &EntradaWebcam::ativo),
      campo("dispositivo", &EntradaWebcam::dispositivo),
      campo("forma", &EntradaWebcam::forma),
  };
};
