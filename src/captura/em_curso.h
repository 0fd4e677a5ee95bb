#pragma once
// A recording in progress keeps gravando.json in its project folder, locked
// (plataforma/trava_arquivo.h) for as long as its process records, and
// holding what the finishing step would have taken from the session. The
// system drops the lock when the process dies, however it dies: a folder
// with a screen video, no projeto.json and this file unlocked (or absent)
// is a recording cut short.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "captura/alvo.h"
#include "json/registro.h"

namespace nodi {

inline constexpr std::string_view ARQUIVO_EM_CURSO = "gravando.json";

struct GravacaoEmCurso {
  std::string nome;
  std::string criado;
  Alvo alvo;
  std::uint32_t largura = 0, altura = 0, fps = 0;
  bool mostrar_cursor = true;
  std::string caminho;  // the encoder's path at the start: "gpu" or "software"
  // The devices asked for; none: the system's default.
  std::optional<std::string> sistema, microfone, webcam;
  std::string forma_webcam;
  bool operator==(const GravacaoEmCurso&) const = default;
};

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::GravacaoEmCurso> {
  static constexpr std::string_view nome = "GravacaoEmCurso";
  static constexpr auto campos = std::tuple{
      campo("nome", &GravacaoEmCurso::nome, Tipo::Obrigatorio),
      campo("criado", &GravacaoEmCurso::criado, Tipo::Obrigatorio),
      campo("alvo", &GravacaoEmCurso::alvo, Tipo::Obrigatorio),
      campo("largura", &GravacaoEmCurso::largura, Tipo::Obrigatorio),
      campo("altura", &GravacaoEmCurso::altura, Tipo::Obrigatorio),
      campo("fps", &GravacaoEmCurso::fps, Tipo::Obrigatorio),
      campo("mostrar_cursor", &GravacaoEmCurso::mostrar_cursor, Tipo::Padrao),
      campo("caminho", &GravacaoEmCurso::caminho, Tipo::Padrao),
      campo("sistema", &GravacaoEmCurso::sistema, Tipo::Opcional),
      campo("microfone", &GravacaoEmCurso::microfone, Tipo::Opcional),
      campo("webcam", &GravacaoEmCurso::webcam, Tipo::Opcional),
      campo("forma_webcam", &GravacaoEmCurso::forma_webcam, Tipo::Padrao),
  };
};
