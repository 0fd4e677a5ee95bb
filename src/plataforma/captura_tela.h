#pragma once
// Screen capture of one monitor, in two shapes:
// - PoolQuadros, event-driven: a worker of its own waits for damage
//   (XDamage), reads the damaged part of the monitor (the whole through
//   MIT-SHM when there is one and much changed) into one of its buffers and
//   calls the handler; frames carry their content size and the
//   instant they were read, the pool is recreated when the size changes, and
//   grabs are at least `intervalo_minimo` apart.
// - Duplicacao, polled: adquirir(espera) waits up to `espera` for the screen
//   to change and answers the new image with the instant it was read; a
//   screen change (RandR) is "access lost", after which the caller makes a
//   new one.
// Both compose the monitor without the windows that janelas.h keeps out of
// capture (janelas_excluidas) when one of them is on it, from the other
// windows' composite pixmaps.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "base/erro.h"
#include "plataforma/dano.h"
#include "plataforma/gpu.h"

namespace nodi::plataforma::tela {

struct Tamanho {
  std::int32_t largura = 0, altura = 0;
  bool operator==(const Tamanho&) const = default;
};

struct QuadroTela {
  std::shared_ptr<gpu::Textura> superficie;  // a pool buffer, held until dropped
  Tamanho conteudo;
  std::int64_t instante_100ns = 0;  // monotonic, when the image was read
  // What differs from the pool's previous frame; only that part of the
  // screen was read and written.
  Dano dano;
};

class PoolQuadros {
public:
  // `monitor`: a RandR monitor id (area_trabalho.h). Size: the monitor's.
  static Resultado<std::unique_ptr<PoolQuadros>> criar(std::shared_ptr<gpu::ConjuntoGpu> gpu,
                                                       std::int64_t monitor, int buffers);
  ~PoolQuadros();  // fechar()
  PoolQuadros(const PoolQuadros&) = delete;
  PoolQuadros& operator=(const PoolQuadros&) = delete;

  Tamanho tamanho_item() const;
  void definir_intervalo_minimo(std::int64_t cem_ns);
  // Called on the worker after each new frame; set before iniciar.
  void ao_chegar_quadro(std::function<void(PoolQuadros&)> f);
  std::optional<QuadroTela> tentar_proximo();
  // New buffers of `tamanho`; frames already out keep theirs.
  Resultado<void> recriar(Tamanho tamanho, int buffers);
  Resultado<void> iniciar();
  // Stops the worker and waits for it; idempotent.
  void fechar();

  struct Estado;

private:
  explicit PoolQuadros(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

class Duplicacao {
public:
  // Fails (for the caller's "DuplicateOutput" context) when the server has
  // no MIT-SHM or the monitor is gone.
  static Resultado<std::unique_ptr<Duplicacao>> criar(std::shared_ptr<gpu::ConjuntoGpu> gpu,
                                                      std::int64_t monitor);
  ~Duplicacao();
  Duplicacao(const Duplicacao&) = delete;
  Duplicacao& operator=(const Duplicacao&) = delete;

  enum class Falha { TempoEsgotado, AcessoPerdido, Outra };
  struct ErroAquisicao {
    Falha tipo;
    Erro erro;
  };
  struct Quadro {
    std::int64_t ultimo_present_100ns = 0;  // 0: nothing new on screen
    std::shared_ptr<gpu::Textura> recurso;  // valid until the next call
  };
  std::expected<Quadro, ErroAquisicao> adquirir(int espera_ms);

  struct Estado;

private:
  explicit Duplicacao(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

// Whether the server offers shared-memory images (the duplication needs them).
bool tem_memoria_partilhada();

}  // namespace nodi::plataforma::tela
