#pragma once
// The export's progress messages: "exportando" at most every 120 ms while
// frames are made, then exactly one final "concluido", "cancelado" or "erro".
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "json/json.h"

namespace nodi {

// Where the messages go (the page's channel; the developer tool prints them).
// A failure to deliver is the sink's own business.
using CanalProgresso = std::function<void(const std::string& json)>;

enum class FaseExportacao { exportando, concluido, cancelado, erro };

struct ProgressoExportacao {
  FaseExportacao fase = FaseExportacao::exportando;
  std::uint64_t quadros = 0;
  std::uint64_t total = 0;
  double restante = 0.0;
  double velocidade = 0.0;
  std::string arquivo;
  std::optional<std::string> caminho;
  std::optional<std::string> erro;
};

using RelogioProgresso = std::chrono::steady_clock;

struct ContextoProgresso {
  std::string arquivo;  // the destination's file name
  RelogioProgresso::time_point inicio;
  std::optional<RelogioProgresso::time_point> ultimo_envio;
  CanalProgresso canal;
  std::uint64_t total = 0;
  std::uint32_t fps = 1;
  // The clock, replaceable by tests.
  std::function<RelogioProgresso::time_point()> agora = [] { return RelogioProgresso::now(); };
};

// Compact JSON, keys in the record's order; non-finite numbers as null.
std::string progresso_json(const ProgressoExportacao& p);
// Writes one message to the channel.
void serializar_progresso(const ContextoProgresso& c, const ProgressoExportacao& p);
// After each output frame: "exportando" unless one went out under 120 ms ago.
void enviar_progresso(ContextoProgresso& c, std::uint64_t quadros);
// Seconds since the job began, at least 0.001.
double segundos_decorridos(const ContextoProgresso& c);

}  // namespace nodi

namespace nodi::json {

inline constexpr std::array<std::string_view, 4> NOMES_FASE{"exportando", "concluido", "cancelado", "erro"};

template <>
struct Json<FaseExportacao> {
  static void escrever(Escritor& e, FaseExportacao f) { e.texto(NOMES_FASE[std::size_t(f) % 4]); }
};

template <>
struct Registro<ProgressoExportacao> {
  static constexpr std::string_view nome = "ProgressoExportacao";
  static constexpr auto campos = std::tuple{
      campo("fase", &ProgressoExportacao::fase),
      campo("quadros", &ProgressoExportacao::quadros),
      campo("total", &ProgressoExportacao::total),
      campo("restante", &ProgressoExportacao::restante),
      campo("velocidade", &ProgressoExportacao::velocidade),
      campo("arquivo", &ProgressoExportacao::arquivo),
      campo("caminho", &ProgressoExportacao::caminho),
      campo("erro", &ProgressoExportacao::erro),
  };
};

}  // namespace nodi::json
