/*
 * Walks a GIF held in memory from its header to its trailer and records each image's fields, so
 * tests can compare them with what the recorder should have written. One position moves through
 * the blocks, and a control extension is held until the image after it takes it. A wrong
 * signature, an unknown block or a missing trailer gives no result at all.
 */
#pragma once
// A reader of the GIF block structure for tests: every block and field as
// it lies in the file, the image data left compressed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nodi::teste {

struct QuadroLido {
  std::vector<std::uint8_t> controle;  // the 8 bytes of the control extension
  int atraso = 0;
  int x = 0, y = 0, largura = 0, altura = 0, empacotado = 0;
  // Stays 0 when the image has no table of its own.
  int entradas_tabela = 0;
  int tamanho_codigo = 0;
};

struct GifLido {
  std::vector<std::uint8_t> inicio;  // header, screen descriptor, global table
  std::vector<std::uint8_t> extensao_laco;
  std::vector<QuadroLido> quadros;
  bool trailer = false;
};

inline std::optional<GifLido> ler_gif(const std::string& b) {
  // Beyond the end a byte reads as 0, which also ends a run of sub-blocks in a file cut short.
  const auto u = [&](std::size_t i) { return i < b.size() ? std::uint8_t(b[i]) : std::uint8_t(0); };
  const auto u16 = [&](std::size_t i) { return u(i) | u(i + 1) << 8; };
  if (b.size() < 13 || b.compare(0, 6, "GIF89a") != 0) return std::nullopt;
  GifLido g;
  std::size_t p = 13;
  // The low three bits n mean 2^(n+1) entries of 3 bytes: 0x80 gives 6 bytes, so the blocks start
  // at 19.
  if (u(10) & 0x80) p += 3u << ((u(10) & 7) + 1);
  g.inicio.assign(b.begin(), b.begin() + std::ptrdiff_t(p));
  const auto pular_sub_blocos = [&] {
    while (p < b.size() && u(p) != 0) p += 1 + u(p);
    ++p;
  };
  std::optional<std::vector<std::uint8_t>> controle;
  while (p < b.size()) {
    const std::uint8_t tipo = u(p);
    if (tipo == 0x3B) {
      // True only if nothing follows the trailer byte.
      g.trailer = p + 1 == b.size();
      return g;
    }
    if (tipo == 0x21) {
      const std::size_t comeco = p;
      const std::uint8_t rotulo = u(p + 1);
      p += 2;
      pular_sub_blocos();
      // Keeps the block whole, from 0x21 to the closing zero: 2 + 1 + 4 + 1 = 8 bytes for a
      // control extension.
      std::vector<std::uint8_t> bloco(b.begin() + std::ptrdiff_t(comeco), b.begin() + std::ptrdiff_t(p));
      if (rotulo == 0xF9)
        controle = std::move(bloco);
      else if (rotulo == 0xFF)
        g.extensao_laco = std::move(bloco);
    } else if (tipo == 0x2C) {
      QuadroLido q;
      if (controle) {
        q.controle = *controle;
        q.atraso = q.controle.size() >= 6 ? q.controle[4] | q.controle[5] << 8 : 0;
      }
      // A control extension counts for one image; without this, a later image lacking one would
      // show the old delay.
      controle.reset();
      q.x = u16(p + 1);
      q.y = u16(p + 3);
      q.largura = u16(p + 5);
      q.altura = u16(p + 7);
      q.empacotado = u(p + 9);
      // The separator, four 16-bit fields and the packed byte.
      p += 10;
      if (q.empacotado & 0x80) {
        q.entradas_tabela = 2 << (q.empacotado & 7);
        p += std::size_t(q.entradas_tabela) * 3;
      }
      q.tamanho_codigo = u(p++);
      pular_sub_blocos();
      g.quadros.push_back(std::move(q));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // no trailer
}

}  // namespace nodi::teste
