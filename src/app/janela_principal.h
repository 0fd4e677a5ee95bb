#pragma once
// The main window: its saved geometry (janela.json), its start size, the
// moment it is first shown, and the window events that keep the geometry
// and end the process.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/estado_janela.h"
#include "base/erro.h"
#include "base/protegido.h"
#include "plataforma/shell.h"

namespace nodi {

class Aplicacao;

struct GeometriaJanela {
  bool valida = false;
  std::int32_t x = 0, y = 0;
  std::uint32_t largura = 0, altura = 0;
};

inline Protegido<GeometriaJanela> GEOMETRIA_JANELA;
inline std::atomic<std::uint8_t> INICIAR_MAXIMIZADA{0};
inline std::atomic<std::uint8_t> JANELA_PRONTA_FEITA{0};
// Once the page of "main" has said it is ready, a close request of the
// window manager is held and handed to the page as "fechar-pedido": its own
// close (the editor's last save) runs first and then closes the window.
inline std::atomic<std::uint8_t> PAGINA_PRINCIPAL_PRONTA{0};
// Set when the page closes "main" itself: that close request goes ahead.
inline std::atomic<std::uint8_t> FECHAMENTO_LIBERADO{0};
inline std::atomic<std::uint8_t> FECHAMENTO_PEDIDO{0};

// The data folder joined with "janela.json"; fails without a data folder.
Resultado<std::string> caminho_janela_json();
// The saved geometry, or none when the file is missing, unreadable or rejected.
std::optional<EstadoJanela> ler_janela_json(const std::string& caminho);
// Writes in place, in one write that creates or truncates; errors ignored.
void escrever_janela_json(const std::string& caminho, const EstadoJanela& e);

// Start size, minimum size and INICIAR_MAXIMIZADA; once, during setup.
void aplicar_geometria_inicial(plataforma::Janela& main);
// Asks for an exact inner size, correcting for the window system's answer
// with at most three requests.
void definir_tamanho_interno(plataforma::Janela& j, std::uint32_t largura, std::uint32_t altura);

void tratar_evento_janela(Aplicacao& app, const std::string& rotulo, const plataforma::EventoJanela& evento);

// Closes the splash and shows the window, once per process. Any thread.
void marcar_janela_pronta(Aplicacao& app, const std::string& rotulo);
// Show, unminimize and focus "main". Any thread.
void mostrar_janela_principal(Aplicacao& app);

}  // namespace nodi
