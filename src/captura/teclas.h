#pragma once
// The key log: a hook thread that turns each new key pressed with Ctrl, Alt
// or Win into a combination text ("Ctrl + Shift + R") stamped with the
// monotonic clock. Plain text and Shift-only combinations are never logged.
//
// For the capture session: iniciar_hook_teclas when the setting is on; for
// the finishing step: parar_hook_teclas, which answers every record sent,
// raw instants included, for the clock to map.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/erro.h"
#include "captura/canal.h"
#include "captura/gancho.h"
#include "captura/relogio_decl.h"
#include "json/registro.h"

namespace nodi {

namespace plataforma {
struct EventoTeclaBruto;
}

struct RegistroTecla {
  std::int64_t t = 0;  // monotonic instant in 100-ns units
  std::string texto;
};

// One key combination on the recording's time line.
struct TeclaGravada {
  double t = 0.0;  // seconds
  std::string teclas;
  bool operator==(const TeclaGravada&) const = default;
};

// The records inside the recording time, in order; `instante` maps a raw
// instant to recording time (100 ns), nothing outside it.
std::vector<TeclaGravada> mapear_teclas(
    const std::vector<RegistroTecla>& registros,
    const std::function<std::optional<std::int64_t>(std::int64_t)>& instante);
// teclas.json: a pretty array of {"t", "teclas"}, "[]" when empty, no final line feed.
std::string serializar_teclas(const std::vector<TeclaGravada>& teclas);
// Replaces teclas.json whole: a failed write leaves the previous one.
Resultado<> escrever_teclas(const std::filesystem::path& caminho, const std::vector<TeclaGravada>& teclas);

// The parts "Ctrl", "Alt", "Shift", "Win" held in `modificadores` (bits 1
// Ctrl, 2 Shift, 4 Alt, 8 Win), then the key's name, joined by " + ";
// nothing unless Ctrl, Alt or Win is held.
std::optional<std::string> texto_combinacao(std::uint32_t modificadores, const std::string& nome_tecla);

// The hook procedure: updates the held modifiers and sends a record for a
// new combination. Process-wide state, as the hook is.
void proc_hook_teclas(const plataforma::EventoTeclaBruto& e);

class HookTeclas {
public:
  HookTeclas(HookTeclas&&) noexcept = default;
  HookTeclas& operator=(HookTeclas&&) noexcept = default;
  // Stops the hook if it still runs.
  ~HookTeclas();

  const std::filesystem::path& caminho() const { return caminho_; }
  const std::shared_ptr<Relogio>& relogio() const { return relogio_; }
  // The records queued so far, without stopping the hook.
  std::vector<RegistroTecla> tirar_registros();

private:
  friend std::optional<HookTeclas> iniciar_hook_teclas(const std::filesystem::path&, std::shared_ptr<Relogio>,
                                                       InstaladorGancho);
  friend std::vector<RegistroTecla> parar_hook_teclas(HookTeclas&);
  HookTeclas() = default;
  void parar();
  std::thread thread_hook_;
  std::function<void()> sair_;
  std::shared_ptr<FilaCanal<RegistroTecla>> receptor_;
  std::filesystem::path caminho_;
  std::shared_ptr<Relogio> relogio_;
};

// Starts "nodi-teclas-hook" and waits up to 2 s for it; on failure logs
// "teclas: ..." and answers nothing. `instalar` stands in for the keyboard
// hook's installation in tests; empty, the real hook is installed.
std::optional<HookTeclas> iniciar_hook_teclas(const std::filesystem::path& teclas_json,
                                              std::shared_ptr<Relogio> relogio,
                                              InstaladorGancho instalar = {});
// Ends the hook thread, releases the sender and takes every queued record.
std::vector<RegistroTecla> parar_hook_teclas(HookTeclas& h);

}  // namespace nodi

template <>
struct nodi::json::Registro<nodi::TeclaGravada> {
  static constexpr std::string_view nome = "TeclaGravada";
  static constexpr auto campos = std::tuple{
      campo("t", &TeclaGravada::t, Tipo::Obrigatorio),
      campo("teclas", &TeclaGravada::teclas, Tipo::Obrigatorio),
  };
};
