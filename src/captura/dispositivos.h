#pragma once
// The start screen's device lists as the page reads them: audio endpoints
// with the devices the level monitors hold open, and the webcams; and the
// recording state's view of the two real audio captures.
#include <optional>
#include <string>
#include <vector>

#include "captura/audio.h"
#include "captura/niveis.h"
#include "json/registro.h"
#include "plataforma/audio.h"
#include "plataforma/webcam.h"

namespace nodi {

struct ListaAudio {
  std::vector<plataforma::DispositivoAudio> saidas;
  std::vector<plataforma::DispositivoAudio> entradas;
  std::optional<std::string> sistema_aberto;
  std::optional<std::string> microfone_aberto;
};

// The level meters over the real captures; the recording arms their writers.
class MedidoresNivelAudio final : public MonitoresNivel {
public:
  MonitoresAudio capturas;

  float tomar_pico_sistema() override { return capturas.sistema ? capturas.sistema->trocar_pico() : 0.0f; }
  float tomar_pico_microfone() override {
    return capturas.microfone ? capturas.microfone->trocar_pico() : 0.0f;
  }
  std::optional<std::string> dispositivo_sistema() const override {
    return capturas.sistema ? std::optional(capturas.sistema->dispositivo()) : std::nullopt;
  }
  std::optional<std::string> dispositivo_microfone() const override {
    return capturas.microfone ? std::optional(capturas.microfone->dispositivo()) : std::nullopt;
  }
};

// Both flows (a flow that cannot be listed is empty) and the open devices of
// `monitores`, which the caller holds under the audio monitors' lock.
ListaAudio listar_audio(const MonitoresNivel* monitores);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::plataforma::DispositivoAudio> {
  static constexpr std::string_view nome = "DispositivoAudio";
  static constexpr auto campos = std::tuple{
      campo("id", &plataforma::DispositivoAudio::id, Tipo::Obrigatorio),
      campo("nome", &plataforma::DispositivoAudio::nome, Tipo::Obrigatorio),
      campo("padrao", &plataforma::DispositivoAudio::padrao, Tipo::Obrigatorio),
  };
};

template <>
struct nodi::json::Registro<nodi::plataforma::DispositivoVideo> {
  static constexpr std::string_view nome = "DispositivoVideo";
  static constexpr auto campos = std::tuple{
      campo("id", &plataforma::DispositivoVideo::link, Tipo::Obrigatorio),
      campo("nome", &plataforma::DispositivoVideo::nome, Tipo::Obrigatorio),
  };
};

template <>
struct nodi::json::Registro<nodi::ListaAudio> {
  static constexpr std::string_view nome = "ListaAudio";
  static constexpr auto campos = std::tuple{
      campo("saidas", &ListaAudio::saidas, Tipo::Obrigatorio),
      campo("entradas", &ListaAudio::entradas, Tipo::Obrigatorio),
      campo("sistema_aberto", &ListaAudio::sistema_aberto, Tipo::Opcional),
      campo("microfone_aberto", &ListaAudio::microfone_aberto, Tipo::Opcional),
  };
};
