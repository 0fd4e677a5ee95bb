/*
 * Turns raw keyboard events into combination texts, queues them with their instant, and later
 * converts them to recording seconds and JSON. The hook procedure receives nothing but the event,
 * so held modifiers, last key and sender live in file-level state that serves one hook at a time.
 * Starting sets that state before the hook thread opens; stopping joins the thread, drops the
 * sender and then drains the queue.
 */
#include "captura/teclas.h"
#include "plataforma/tempo.h"

#include <atomic>
#include <mutex>

#include "base/arquivos.h"
#include "base/idioma.h"
#include "base/registrar.h"
#include "json/json.h"
#include "plataforma/ganchos.h"

namespace nodi {

namespace {

std::mutex TRAVA_EMISSOR_TECLAS;
std::optional<EmissorCanal<RegistroTecla>> EMISSOR_TECLAS;
std::atomic<std::uint32_t> MODIFICADORES{0};
std::atomic<std::uint32_t> ULTIMA_TECLA{0};

}  // namespace

std::optional<std::string> texto_combinacao(std::uint32_t m, const std::string& nome_tecla) {
  // Shift alone (2) misses this mask. 6 with "F4" passes through Alt and gives "Alt + Shift + F4",
  // in the list's order rather than bit order.
  if (!(m & (1 | 4 | 8))) return std::nullopt;
  std::string t;
  for (auto [bit, nome] : {std::pair{1u, "Ctrl"}, {4u, "Alt"}, {2u, "Shift"}, {8u, "Win"}})
    if (m & bit) t += std::string(nome) + " + ";
  return t + nome_tecla;
}

void proc_hook_teclas(const plataforma::EventoTeclaBruto& e) {
  if (auto bit = plataforma::bit_modificador(e.simbolo)) {
    if (e.pressao)
      MODIFICADORES.fetch_or(bit);
    else
      MODIFICADORES.fetch_and(~bit);
    return;
  }
  if (!e.pressao) {
    ULTIMA_TECLA.store(0);
    return;
  }
  // The code is stored even when no text follows: R held down first and Ctrl added later logs
  // nothing, as R's repeats still match.
  if (ULTIMA_TECLA.exchange(e.codigo) == e.codigo) return;  // automatic repeat
  auto texto = texto_combinacao(MODIFICADORES.load(), plataforma::nome_tecla(e.simbolo));
  if (!texto) return;
  std::lock_guard l(TRAVA_EMISSOR_TECLAS);
  if (EMISSOR_TECLAS) EMISSOR_TECLAS->enviar({plataforma::agora_monotonico_100ns(), std::move(*texto)});
}

HookTeclas::~HookTeclas() {
  parar();
}

void HookTeclas::parar() {
  // Also protects the live sender: a moved-from object has no thread, so its destructor stops here
  // instead of resetting the shared state.
  if (!thread_hook_.joinable()) return;
  sair_();
  // Joined without the lock, since the hook thread may be waiting for it to send its last record.
  thread_hook_.join();
  std::lock_guard l(TRAVA_EMISSOR_TECLAS);
  EMISSOR_TECLAS.reset();
}

std::optional<HookTeclas> iniciar_hook_teclas(const std::filesystem::path& teclas_json,
                                              std::shared_ptr<Relogio> relogio, InstaladorGancho instalar) {
  auto canal = novo_canal<RegistroTecla>();
  {
    std::lock_guard l(TRAVA_EMISSOR_TECLAS);
    EMISSOR_TECLAS.reset();
    EMISSOR_TECLAS.emplace(canal);
  }
  // A modifier already down at this point counts as up until its next press event.
  MODIFICADORES.store(0);
  ULTIMA_TECLA.store(0);
  if (!instalar) instalar = [] { return plataforma::LacoGancho::instalar_teclado(proc_hook_teclas); };
  auto gancho = abrir_gancho("nodi-teclas-hook", std::move(instalar));
  if (!gancho) {
    registrar(std::string("teclas: ") + std::string(msg("não foi possível instalar o hook do teclado",
                                                        "couldn't install the keyboard hook",
                                                        "no se pudo instalar el hook del teclado")));
    std::lock_guard l(TRAVA_EMISSOR_TECLAS);
    EMISSOR_TECLAS.reset();
    return std::nullopt;
  }
  HookTeclas h;
  h.thread_hook_ = std::move(gancho->thread);
  h.sair_ = std::move(gancho->sair);
  h.receptor_ = std::move(canal);
  h.caminho_ = teclas_json;
  h.relogio_ = std::move(relogio);
  return h;
}

std::vector<RegistroTecla> HookTeclas::tirar_registros() {
  std::vector<RegistroTecla> r;
  // A moved-from object has no queue.
  if (!receptor_) return r;
  while (auto v = receptor_->tentar_receber()) r.push_back(std::move(*v));
  return r;
}

std::vector<RegistroTecla> parar_hook_teclas(HookTeclas& h) {
  h.parar();
  return h.tirar_registros();
}

std::vector<TeclaGravada> mapear_teclas(
    const std::vector<RegistroTecla>& registros,
    const std::function<std::optional<std::int64_t>(std::int64_t)>& instante) {
  constexpr double UNIDADES = 10'000'000.0;
  std::vector<TeclaGravada> r;
  // An instant of 25,000,000 becomes 2.5 s; records the clock can't place are dropped.
  for (const auto& reg : registros)
    if (auto t = instante(reg.t)) r.push_back({double(*t) / UNIDADES, reg.texto});
  return r;
}

std::string serializar_teclas(const std::vector<TeclaGravada>& teclas) {
  return json::bonito(teclas);
}

Resultado<> escrever_teclas(const std::filesystem::path& caminho, const std::vector<TeclaGravada>& teclas) {
  return substituir_arquivo(caminho.string(), serializar_teclas(teclas));
}

}  // namespace nodi
