#pragma once
// How other threads reach the splash window: a handle in JANELA_SPLASH and two
// posted messages, "the target step may have changed" and "close now". A post
// never blocks and a post to a handle that is gone is dropped.
#include <cstdint>

namespace nodi {

enum MensagemSplash : std::uint32_t {
  MENSAGEM_PASSO = 1,
  MENSAGEM_FECHAR = 2,
};

// A new handle for the window being shown; forgets anything posted before.
std::uint64_t abrir_caixa();
// The handle stops accepting posts.
void fechar_caixa(std::uint64_t janela);
// False when the handle is none or no longer open.
bool postar_splash(std::uint64_t janela, MensagemSplash mensagem);
// Takes every pending message (a set of MensagemSplash bits) and clears the wake-up.
std::uint32_t retirar_mensagens();
// Becomes readable when something was posted.
int descritor_caixa();

// The splash's side of the close handshake: store the handle, then read
// SPLASH_FECHANDO; when set, take the handle back and post the close itself.
// The closer does the opposite (flag first, then take the handle), so a close
// that comes before the window is never lost and is posted once.
void publicar_janela_splash(std::uint64_t janela);

}  // namespace nodi
