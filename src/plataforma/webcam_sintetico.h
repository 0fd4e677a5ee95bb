#pragma once
// A webcam made of numbers, for tests: given devices, types and size, frames
// at a fixed period whose pixels tell their own column and row, an optional
// delay before the device opens, and counts of what was opened and closed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plataforma/webcam.h"

namespace nodi::plataforma {

struct OpcoesWebcamSintetica {
  std::vector<DispositivoVideo> dispositivos = {{"sintetica:0", "Webcam de teste"}};
  std::vector<TipoNativo> tipos = {{641, 481, 30.0, 0x47504A4D /* MJPG */}};
  std::uint32_t largura = 641, altura = 481;  // what the output reports
  std::optional<std::uint32_t> fps_num = 30, fps_den = 1;
  std::chrono::milliseconds periodo{33};
  std::chrono::milliseconds atraso_abertura{0};  // inside abrir()
  std::uint32_t sobra_linha = 12;                // padding bytes after each row
  std::optional<std::int32_t> rotacao_tipo, rotacao_montagem;
  int quadros_ate_parar = -1;  // then the device "goes away"; -1: never
};

struct ContagemWebcamSintetica {
  std::atomic<int> abertas{0}, desligadas{0};
  std::atomic<int> tipo_definido{-1};
  std::atomic<int> quadros{0};
};

// Pixel (x, y) of every frame: B = x & 255, G = (x >> 8) | (y & 31) << 3, R = y >> 5.
// posicao_sintetica answers {x, y} from a pixel's blue, green and red.
std::pair<std::uint32_t, std::uint32_t> posicao_sintetica(std::uint8_t b, std::uint8_t g, std::uint8_t r);

std::shared_ptr<ProvedorVideo> provedor_video_sintetico(OpcoesWebcamSintetica opcoes,
                                                        std::shared_ptr<ContagemWebcamSintetica> contagem = nullptr);

}  // namespace nodi::plataforma
