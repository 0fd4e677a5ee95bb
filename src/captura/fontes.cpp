/*
 * Lists the monitors and windows that can be recorded, and turns a monitor, window or region into
 * a JPEG thumbnail. Monitor and region requests look the id up in a fresh monitor list, then read
 * the screen in bands and average each band straight into the thumbnail. Window requests grab the
 * window once, cut to its frame, and reduce that single image. Both ways share the same size rule,
 * box averaging and JPEG quality. Failures travel back as results, and only the step that saves a
 * project's thumbnail drops them.
 */
#include "captura/fontes.h"
#include "base/arquivos.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "base/idioma.h"
#include "plataforma/area_trabalho.h"
#include "plataforma/janelas.h"
#include "plataforma/jpeg.h"

namespace nodi {

namespace area = plataforma::area;

std::string monitor_nao_encontrado() {
  return std::string(msg("monitor não encontrado", "monitor not found", "monitor no encontrado"));
}

namespace {

constexpr int QUALIDADE_JPEG = 82;
constexpr std::uint32_t LARGURA_MINIATURA_PROJETO = 480;
// Smaller windows are not worth recording.
constexpr std::int32_t LARGURA_MINIMA_JANELA = 120, ALTURA_MINIMA_JANELA = 80;

// An empty string also counts as blank, which is how the window list drops untitled windows. The
// first character that is not a space ends the scan.
bool so_espacos(const std::string& s) {
  // ASCII white space plus the common Unicode spaces (NBSP, U+2000–U+200A, U+3000…).
  for (std::size_t i = 0; i < s.size();) {
    // Kept unsigned so that lead bytes such as 0xe2 compare as written. The compare calls clip to
    // the bytes left, so a sequence cut at the end of the string is merely unequal; the 0xe2
    // branch indexes ahead and needs its own length check.
    const unsigned char c = s[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else if (s.compare(i, 2, "\xc2\xa0") == 0 || s.compare(i, 2, "\xc2\x85") == 0) {
      i += 2;
    } else if (c == 0xe2 && i + 2 < s.size() &&
               ((unsigned char)s[i + 1] == 0x80 &&
                (((unsigned char)s[i + 2] >= 0x80 && (unsigned char)s[i + 2] <= 0x8a) ||
                 (unsigned char)s[i + 2] == 0xa8 || (unsigned char)s[i + 2] == 0xa9 ||
                 (unsigned char)s[i + 2] == 0xaf))) {
      i += 3;
    } else if (s.compare(i, 3, "\xe3\x80\x80") == 0 || s.compare(i, 3, "\xe2\x81\x9f") == 0 ||
               s.compare(i, 3, "\xe1\x9a\x80") == 0) {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Encodes one code point in one to four bytes: the lead byte carries the top bits and each later
// byte six more. U+00C9 gives 0xc3 0x89. Surrogates and out-of-range values are not checked for.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80)
    s += char(c);
  else if (c < 0x800)
    s += {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
  else if (c < 0x10000)
    s += {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
  else
    s += {char(0xf0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3f)), char(0x80 | ((c >> 6) & 0x3f)),
          char(0x80 | (c & 0x3f))};
  return s;
}

// Upper case of one code point for the scripts program names use.
std::string maiuscula(char32_t c) {
  // Sharp s becomes two letters, which is why this function returns a string and not a code point.
  if (c == 0xdf) return "SS";
  // The accented Latin-1 letters sit 0x20 above their capitals, as in ASCII; 0xf7 is the division
  // sign in the middle of that run and must stay as it is.
  if ((c >= 'a' && c <= 'z') || (c >= 0xe0 && c <= 0xfe && c != 0xf7)) return utf8(c - 0x20);
  // The capital of U+00FF lies outside Latin-1, so the 0x20 shift would give the wrong character.
  if (c == 0xff) return utf8(0x178);
  // The four excluded code points have no partner one below them and fall through unchanged.
  if (c >= 0x100 && c <= 0x17f && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17f) {
    // Latin Extended-A pairs: even upper, odd lower (shifted by one in two runs).
    const bool impar_minusculo = (c < 0x139) || (c > 0x148 && c < 0x179);
    // U+0101 is odd in an odd-lower run and becomes U+0100; U+013A is even in a shifted run and
    // becomes U+0139. Letters that are already capitals fail the test and are returned as they
    // are.
    if (impar_minusculo ? (c & 1) : !(c & 1)) return utf8(c - 1);
    return utf8(c);
  }
  // Final sigma, 0x3c2, is left out because the slot 0x20 below it holds no letter.
  if (c >= 0x3b1 && c <= 0x3c9 && c != 0x3c2) return utf8(c - 0x20);
  if (c >= 0x430 && c <= 0x44f) return utf8(c - 0x20);
  if (c >= 0x450 && c <= 0x45f) return utf8(c - 0x50);
  return utf8(c);
}

}  // namespace

// Only the last extension is cut, so "python3.11" gives "Python3". A leading dot is not taken for
// an extension, so ".oculto" keeps its whole name. A path ending in a slash gives an empty name.
std::string nome_app(const std::string& caminho) {
  std::string nome =
      caminho.substr(caminho.find_last_of('/') == std::string::npos ? 0 : caminho.find_last_of('/') + 1);
  const auto ponto = nome.find_last_of('.');
  if (ponto != std::string::npos && ponto != 0) nome.resize(ponto);
  if (nome.empty()) return {};
  // Decode the first code point.
  const unsigned char c0 = nome[0];
  // The lead byte tells the sequence length. A stray continuation byte, or a sequence longer than
  // the name, falls back to one byte, read as the code point of that value, so the copy below
  // never reads past the end.
  std::size_t n = c0 < 0x80 ? 1 : c0 >= 0xf0 ? 4 : c0 >= 0xe0 ? 3 : c0 >= 0xc0 ? 2 : 1;
  if (n > nome.size()) n = 1;
  // The mask strips the length bits: for n = 2 it is 0xff >> 3 = 0x1f, leaving the five payload
  // bits of the lead byte.
  char32_t cp = n == 1 ? c0 : char32_t(c0 & (0xff >> (n + 1)));
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (char32_t(nome[i]) & 0x3f);
  return maiuscula(cp) + nome.substr(n);
}

std::vector<InfoMonitor> listar_monitores() {
  auto brutos = area::monitores();
  const bool tem_principal =
      std::any_of(brutos.begin(), brutos.end(), [](const auto& m) { return m.principal; });
  // Must run before the copy below, because the mark is set on the raw entries and both the field
  // and the sort read it from there. Right and bottom are exclusive in the test for (0, 0).
  if (!tem_principal && !brutos.empty()) {
    auto it = std::find_if(brutos.begin(), brutos.end(), [](const auto& m) {
      return m.r.left <= 0 && m.r.top <= 0 && m.r.right > 0 && m.r.bottom > 0;
    });
    (it != brutos.end() ? *it : brutos.front()).principal = true;
  }
  std::vector<InfoMonitor> r;
  for (const auto& m : brutos) {
    InfoMonitor i;
    i.id = m.id;
    i.principal = m.principal;
    i.x = m.r.left;
    i.y = m.r.top;
    i.largura = std::uint32_t(m.r.right - m.r.left);
    i.altura = std::uint32_t(m.r.bottom - m.r.top);
    i.hz = m.hz.value_or(60);
    i.escala = plataforma::escala_monitor(i.x, i.y);
    r.push_back(i);
  }
  std::stable_sort(r.begin(), r.end(), [](const InfoMonitor& a, const InfoMonitor& b) {
    if (a.principal != b.principal) return a.principal;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  });
  // Numbered after the sort, so "Monitor 1" is the primary one. The number can shift when the
  // layout changes; lookups go by id.
  for (std::size_t i = 0; i < r.size(); ++i) r[i].nome = fmt::format("Monitor {}", i + 1);
  return r;
}

std::vector<InfoJanela> listar_janelas() {
  const std::int32_t proprio = std::int32_t(getpid());
  std::vector<InfoJanela> r;
  for (const auto& j : area::janelas()) {
    if (!j.visivel || j.iconica || j.ferramenta || j.tem_dono || j.oculta) continue;
    // A window that reports no process id cannot be recognised as ours and stays in the list, with
    // an empty app name.
    if (j.pid && *j.pid == proprio) continue;
    if (so_espacos(j.titulo)) continue;
    // The size test and the reported position use the frame's bounds, and a window whose bounds
    // cannot be read is left out.
    const auto q = area::limites_quadro(j.id);
    if (!q) continue;
    if (q->right - q->left < LARGURA_MINIMA_JANELA || q->bottom - q->top < ALTURA_MINIMA_JANELA) continue;
    InfoJanela i{j.id, j.titulo, "", q->left, q->top, q->right - q->left, q->bottom - q->top};
    if (j.pid)
      if (auto img = area::imagem_processo(*j.pid)) i.app = nome_app(*img);
    r.push_back(std::move(i));
  }
  return r;
}

// With a maximum of 480, 1920 x 1080 scales by 0.25 to 480 x 270. Fractions are cut off but
// neither side drops below 1: 4000 x 5 would give a height of 0.6 and gets 1.
Miniatura tamanho_miniatura(std::int32_t w, std::int32_t h, std::uint32_t maximo) {
  const double escala = std::min(double(maximo) / double(w), 1.0);
  // Converting a NaN or out-of-range double to an integer is undefined in C++, so those values are
  // pinned first.
  const auto truncar = [](double v) -> std::int32_t {
    if (std::isnan(v)) return 0;
    if (v <= double(INT_MIN)) return INT_MIN;
    if (v >= double(INT_MAX)) return INT_MAX;
    return std::int32_t(v);
  };
  return {std::uint32_t(std::max(1, truncar(w * escala))), std::uint32_t(std::max(1, truncar(h * escala)))};
}

namespace {

// Target rows [ya, yb) of a w x h source reduced to tw x th: each target
// pixel is the mean of the source box it covers. `bgra` holds the source
// from row `linha0` on.
void reduzir_linhas(const std::uint8_t* bgra, std::int64_t linha0, std::size_t passo, std::int32_t w,
                    std::int32_t h, std::uint32_t tw, std::uint32_t th, std::uint32_t ya, std::uint32_t yb,
                    std::uint8_t* saida) {
  for (std::uint32_t y = ya; y < yb; ++y) {
    // Integer bounds make neighbouring boxes meet without gap or overlap: 5 source rows into 2
    // give rows 0-1 and 2-4. The minimum of one row keeps the divisor n above zero.
    const std::int64_t y0 = std::int64_t(y) * h / th,
                       y1 = std::max<std::int64_t>(y0 + 1, std::int64_t(y + 1) * h / th);
    for (std::uint32_t x = 0; x < tw; ++x) {
      const std::int64_t x0 = std::int64_t(x) * w / tw,
                         x1 = std::max<std::int64_t>(x0 + 1, std::int64_t(x + 1) * w / tw);
      std::uint64_t soma[3] = {0, 0, 0};
      for (std::int64_t sy = y0; sy < y1; ++sy) {
        // Source rows count from `linha0`, while the output index below uses the full thumbnail's
        // y; this lets successive bands fill one shared buffer.
        const std::uint8_t* p = bgra + std::size_t(sy - linha0) * passo + std::size_t(x0) * 4;
        for (std::int64_t sx = x0; sx < x1; ++sx, p += 4) {
          soma[0] += p[0];
          soma[1] += p[1];
          soma[2] += p[2];
        }
      }
      const std::uint64_t n = std::uint64_t((y1 - y0) * (x1 - x0));
      std::uint8_t* o = &saida[(std::size_t(y) * tw + x) * 4];
      // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4, not 3.
      for (int k = 0; k < 3; ++k) o[k] = std::uint8_t((soma[k] + n / 2) / n);
      o[3] = 255;
    }
  }
}

}  // namespace

Resultado<std::vector<std::uint8_t>> reduzir_jpeg(const std::uint8_t* bgra, std::int32_t w, std::int32_t h,
                                                  std::size_t passo, std::uint32_t maximo) {
  // The size rule never returns less than 1 x 1, so an empty source has to be refused here, before
  // the averaging reads a pixel that does not exist.
  if (w <= 0 || h <= 0) return falha(fmt::format("CreateDIBSection: {}×{}", w, h));
  const Miniatura m = tamanho_miniatura(w, h, maximo);
  std::vector<std::uint8_t> saida(std::size_t(m.largura) * m.altura * 4);
  reduzir_linhas(bgra, 0, passo, w, h, m.largura, m.altura, 0, m.altura, saida.data());
  return plataforma::jpeg_bgra(saida.data(), m.largura, m.altura, std::size_t(m.largura) * 4, QUALIDADE_JPEG);
}

namespace {
Resultado<std::vector<std::uint8_t>> reduzir_imagem(const area::ImagemBgra& img, std::uint32_t maximo) {
  return reduzir_jpeg(img.pixels.data(), std::int32_t(img.largura), std::int32_t(img.altura),
                      std::size_t(img.largura) * 4, maximo);
}
}  // namespace

namespace {

// The screen's area `r` read a band of rows at a time, each band reduced as
// it comes: one whole grab held two screen-sized buffers and kept the X
// server on one long request just as a recording's capture starts.
Resultado<std::vector<std::uint8_t>> reduzir_tela(area::Retangulo r, std::uint32_t maximo) {
  const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) {
    auto vazia = area::capturar_tela(r);  // fails, in the reader's own words
    if (!vazia) return std::unexpected(std::move(vazia.error()).contexto("StretchBlt"));
    return falha(Erro(fmt::format("empty area {}×{}", w, h)).contexto("StretchBlt"));
  }
  const Miniatura m = tamanho_miniatura(w, h, maximo);
  std::vector<std::uint8_t> saida(std::size_t(m.largura) * m.altura * 4);
  constexpr std::uint32_t LINHAS_POR_FAIXA = 16;  // of the thumbnail
  for (std::uint32_t ya = 0; ya < m.altura; ya += LINHAS_POR_FAIXA) {
    const std::uint32_t yb = std::min(m.altura, ya + LINHAS_POR_FAIXA);
    const std::int64_t s0 = std::int64_t(ya) * h / m.altura;
    // One past the last source row that the band's last thumbnail row needs, by the same formula
    // as the averaging; the two must change together or a band would be read short. For 1080 rows
    // into 270, the first band covers rows 0 to 63 and the last, of 14 thumbnail rows, 1024 to
    // 1079.
    const std::int64_t s1 =
        std::max<std::int64_t>(std::int64_t(yb - 1) * h / m.altura + 1, std::int64_t(yb) * h / m.altura);
    auto faixa = area::capturar_tela({r.left, r.top + std::int32_t(s0), r.right, r.top + std::int32_t(s1)});
    if (!faixa) return std::unexpected(std::move(faixa.error()).contexto("StretchBlt"));
    reduzir_linhas(faixa->pixels.data(), s0, std::size_t(faixa->largura) * 4, w, h, m.largura, m.altura, ya,
                   yb, saida.data());
  }
  return plataforma::jpeg_bgra(saida.data(), m.largura, m.altura, std::size_t(m.largura) * 4, QUALIDADE_JPEG);
}

}  // namespace

Resultado<std::vector<std::uint8_t>> miniatura_monitor(std::int64_t id, std::uint32_t maximo) {
  for (const auto& m : listar_monitores())
    if (m.id == id)
      return reduzir_tela({m.x, m.y, m.x + std::int32_t(m.largura), m.y + std::int32_t(m.altura)}, maximo);
  return falha(monitor_nao_encontrado());
}

Resultado<std::vector<std::uint8_t>> miniatura_janela(std::int64_t janela, std::uint32_t maximo) {
  auto ret = area::retangulo_janela(janela);
  if (!ret) return std::unexpected(ret.error());
  // Cut to the visible frame, without a client's own shadow.
  area::Retangulo regiao{0, 0, ret->right - ret->left, ret->bottom - ret->top};
  // The region is relative to the window's own corner: a window starting at x = 100 with its frame
  // at 110 is cut from 10. Without frame bounds the whole window is used.
  if (auto q = area::limites_quadro(janela))
    regiao = {q->left - ret->left, q->top - ret->top, q->right - ret->left, q->bottom - ret->top};
  // The frame and the window rectangle come from separate calls and may disagree, so the cut is
  // held inside the window.
  regiao = {std::max(regiao.left, 0), std::max(regiao.top, 0), std::min(regiao.right, ret->right - ret->left),
            std::min(regiao.bottom, ret->bottom - ret->top)};
  auto img = area::capturar_janela(janela, regiao);
  if (!img) return falha(std::string(msg("PrintWindow falhou", "PrintWindow failed", "PrintWindow falló")));
  return reduzir_imagem(*img, maximo);
}

// Adds the monitor's origin to reach desktop coordinates: x = 100 on a monitor at 1920 reads from
// 2020. The region is not clipped to the monitor.
Resultado<std::vector<std::uint8_t>> miniatura_regiao(std::int64_t monitor, std::int32_t x, std::int32_t y,
                                                      std::int32_t largura, std::int32_t altura,
                                                      std::uint32_t maximo) {
  for (const auto& m : listar_monitores())
    if (m.id == monitor) return reduzir_tela({m.x + x, m.y + y, m.x + x + largura, m.y + y + altura}, maximo);
  return falha(monitor_nao_encontrado());
}

void salvar_miniatura(const std::string& pasta, const Pedido& alvo) {
  Resultado<std::vector<std::uint8_t>> jpeg;
  if (const auto* m = std::get_if<PedidoMonitor>(&alvo))
    jpeg = miniatura_monitor(m->id, LARGURA_MINIATURA_PROJETO);
  else if (const auto* j = std::get_if<PedidoJanela>(&alvo))
    jpeg = miniatura_janela(j->id, LARGURA_MINIATURA_PROJETO);
  else {
    // Takes whatever is left to be a region; a further alternative added to `Pedido` would make
    // this std::get throw.
    const auto& r = std::get<PedidoRegiao>(alvo);
    jpeg = miniatura_regiao(r.monitor, r.x, r.y, r.largura, r.altura, LARGURA_MINIATURA_PROJETO);
  }
  if (!jpeg) return;  // the recording goes on without a thumbnail
  (void)substituir_arquivo(pasta + "/miniatura.jpg",
                           std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
}

}  // namespace nodi
