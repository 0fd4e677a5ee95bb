// SVG rendering through librsvg onto cairo, text through Pango over a
// private fontconfig set whose files live in memory-backed descriptors.
#include "plataforma/svg.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <regex>

#include <fmt/format.h>

namespace nodi::plataforma {

namespace {

// State shared by loading and rendering. A null mapa means that no set was installed, and
// rendering then goes on with Pango's own default map.
struct Fontes {
  std::mutex trava;  // Pango's font map is not for two threads at once
  PangoFontMap* mapa = nullptr;
  std::string erro;
};

Fontes& fontes() {
  static Fontes* f = new Fontes;  // lives until the process ends
  return *f;
}

// Makes a family name fit for XML element text. Quotes pass unchanged, so the result does not suit
// an attribute value.
std::string escapar_xml(std::string_view t) {
  std::string r;
  for (char c : t) {
    if (c == '&')
      r += "&amp;";
    else if (c == '<')
      r += "&lt;";
    else
      r += c;
  }
  return r;
}

}  // namespace

// The outcome of the first call is final: its error text stays in the shared state, and later
// calls return that same error even with other fonts. The map is created only after every font and
// the rules have loaded, so a failure leaves it null.
Resultado<void> carregar_fontes_svg(std::span<const FonteEmbutida> lista, std::string_view sans,
                                    std::string_view mono) {
  static std::once_flag uma;
  std::call_once(uma, [&] {
    Fontes& f = fontes();
    // The configuration starts empty and the system's own is never loaded into it, which keeps
    // installed fonts out.
    FcConfig* cfg = FcConfigCreate();
    for (const FonteEmbutida& fonte : lista) {
      // A descriptor that is never closed: its /proc path stays openable.
      const int fd = memfd_create(std::string(fonte.arquivo).c_str(), MFD_CLOEXEC);
      if (fd < 0) {
        f.erro = fmt::format("memfd_create: {}", erro_os(errno));
        return;
      }
      const char* p = reinterpret_cast<const char*>(fonte.bytes.data());
      std::size_t falta = fonte.bytes.size();
      // write may take only part of the data, so the pointer and the remaining count advance by
      // what was accepted.
      while (falta > 0) {
        const ssize_t n = ::write(fd, p, falta);
        if (n <= 0) {
          f.erro = fmt::format("write: {}", erro_os(errno));
          return;
        }
        p += n;
        falta -= std::size_t(n);
      }
      // fontconfig takes files by path, so the descriptor is addressed through its /proc entry.
      const std::string caminho = fmt::format("/proc/self/fd/{}", fd);
      if (!FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(caminho.c_str()))) {
        f.erro = fmt::format("FcConfigAppFontAddFile: {}", fonte.arquivo);
        return;
      }
    }
    // Generic and unknown families end in the private set's own.
    const std::string xml = fmt::format(
        "<?xml version=\"1.0\"?><fontconfig>"
        "<alias binding=\"strong\"><family>sans-serif</family><prefer><family>{0}</family></prefer></alias>"
        "<alias binding=\"strong\"><family>serif</family><prefer><family>{0}</family></prefer></alias>"
        "<alias binding=\"strong\"><family>monospace</family><prefer><family>{1}</family></prefer></alias>"
        "<match target=\"pattern\"><edit name=\"family\" mode=\"append_last\" binding=\"strong\">"
        "<string>{0}</string></edit></match>"
        "</fontconfig>",
        escapar_xml(sans), escapar_xml(mono));
    if (!FcConfigParseAndLoadFromMemory(cfg, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue)) {
      f.erro = "FcConfigParseAndLoadFromMemory";
      return;
    }
    // The FreeType kind is requested because its map is a PangoFcFontMap, the type that accepts a
    // fontconfig configuration.
    f.mapa = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!f.mapa) {
      f.erro = "pango_cairo_font_map_new_for_font_type";
      return;
    }
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f.mapa), cfg);
    FcConfigDestroy(cfg);  // the map holds its own reference
  });
  if (!fontes().erro.empty()) return falha(fontes().erro);
  return {};
}

std::string reescrever_sombras_svg(std::string_view texto) {
  // Group 1 holds the attributes. It is lazy, so the slash of a self-closing tag falls into group
  // 2; the other form runs on to the closing tag and drops any children.
  static const std::regex elemento(R"(<feDropShadow\b([^>]*?)(/>|>[\s\S]*?</feDropShadow\s*>))");
  static const std::regex atributo(R"(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*("[^"]*"|'[^']*'))");
  std::string saida;
  std::string fonte(texto);
  // Marks where unread text begins. Matches point into the local copy, which must therefore stay
  // unchanged during the loop.
  auto inicio = fonte.cbegin();
  int n = 0;
  for (std::smatch m; std::regex_search(inicio, fonte.cend(), m, elemento); inicio = m.suffix().first) {
    saida.append(inicio, m.prefix().second);
    // These defaults apply afresh to each element, so an attribute missing from one shadow never
    // picks up the value of the previous one.
    std::string dx = "2", dy = "2", desvio = "2", cor = "black", opacidade = "1", entrada, resultado;
    const std::string attrs = m[1].str();
    for (std::sregex_iterator it(attrs.begin(), attrs.end(), atributo), fim; it != fim; ++it) {
      const std::string nome = (*it)[1].str();
      std::string valor = (*it)[2].str();
      // Strips the surrounding quotes, single or double; the value is still escaped as in the
      // source and goes back into double quotes as it is.
      valor = valor.substr(1, valor.size() - 2);
      if (nome == "dx")
        dx = valor;
      else if (nome == "dy")
        dy = valor;
      else if (nome == "stdDeviation")
        desvio = valor;
      else if (nome == "flood-color")
        cor = valor;
      else if (nome == "flood-opacity")
        opacidade = valor;
      else if (nome == "in")
        entrada = valor;
      else if (nome == "result")
        resultado = valor;
    }
    const std::string origem = entrada.empty() ? "SourceGraphic" : entrada;
    // A running number keeps the intermediate results of several shadows in one filter apart:
    // nodi-sombra-0, nodi-sombra-1 and so on.
    const std::string id = fmt::format("nodi-sombra-{}", n++);
    // The flood colour survives only where the blurred, shifted input has alpha, and the merge
    // lays the input over that shadow. A result name given on the original element moves to the
    // merge, so later primitives still find it.
    saida += fmt::format(
        "<feGaussianBlur in=\"{0}\" stdDeviation=\"{1}\" result=\"{2}-b\"/>"
        "<feOffset in=\"{2}-b\" dx=\"{3}\" dy=\"{4}\" result=\"{2}-o\"/>"
        "<feFlood flood-color=\"{5}\" flood-opacity=\"{6}\" result=\"{2}-c\"/>"
        "<feComposite in=\"{2}-c\" in2=\"{2}-o\" operator=\"in\" result=\"{2}-s\"/>"
        "<feMerge{7}><feMergeNode in=\"{2}-s\"/><feMergeNode in=\"{0}\"/></feMerge>",
        origem, desvio, id, dx, dy, cor, opacidade, resultado.empty() ? "" : " result=\"" + resultado + "\"");
  }
  // Adds what follows the last match, or the entire text when nothing matched.
  saida.append(inicio, fonte.cend());
  return saida;
}

// Holds the font lock for the whole render, so calls from several threads run one after another.
std::optional<ImagemRgba> renderizar_svg(std::string_view texto_original, float escala,
                                         const std::string* pasta, std::uint32_t limite) {
  Fontes& f = fontes();
  std::lock_guard l(f.trava);
  if (f.mapa) {
    // librsvg lays text out with this thread's default Pango map.
    thread_local PangoFontMap* instalado = nullptr;
    // Pango keeps its default map per thread, so each thread installs the shared one on its first
    // render.
    if (instalado != f.mapa) {
      pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(f.mapa));
      instalado = f.mapa;
    }
  }
  const std::string texto = texto_original.find("feDropShadow") != std::string_view::npos
                                ? reescrever_sombras_svg(texto_original)
                                : std::string(texto_original);
  // The stream reads from texto without copying, so the string has to outlive it.
  GInputStream* fluxo = g_memory_input_stream_new_from_data(texto.data(), gssize(texto.size()), nullptr);
  // A base file inside the folder: relative references resolve against the
  // folder, and the loader refuses any that leave it.
  GFile* base = pasta ? g_file_new_for_path((*pasta + "/anotacao.svg").c_str()) : nullptr;
  GError* erro = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_stream_sync(fluxo, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &erro);
  g_object_unref(fluxo);
  if (base) g_object_unref(base);
  if (!h) {
    if (erro) g_error_free(erro);
    return std::nullopt;
  }
  gdouble tw = 0, th = 0;
  // Fails when the document gives no size that converts to pixels, such as a percentage; librsvg's
  // computed dimensions are used then.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &tw, &th)) {
    RsvgDimensionData d{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    rsvg_handle_get_dimensions(h, &d);
    G_GNUC_END_IGNORE_DEPRECATIONS
    tw = d.width;
    th = d.height;
  }
  // Rounds up so that no partial pixel is cut: 100.2 at scale 1.5 is 150.3 and gives 151. The
  // negated test also sends NaN to 1, and the cap comes before the cast because converting an
  // out-of-range double is undefined.
  const auto lado = [escala](double v) {
    const double c = std::ceil(v * double(escala));
    if (!(c >= 1)) return std::uint64_t(1);
    return c >= 4294967295.0 ? std::uint64_t(4294967295u) : std::uint64_t(c);
  };
  const std::uint64_t w = lado(tw), hh = lado(th);
  if (w > limite || hh > limite) {
    g_object_unref(h);
    return std::nullopt;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(hh));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    g_object_unref(h);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(s);
  // The viewport below stays in unscaled units; this transform alone enlarges it to the canvas.
  cairo_scale(cr, double(escala), double(escala));
  const RsvgRectangle janela{0, 0, tw, th};
  const bool ok = rsvg_handle_render_document(h, cr, &janela, &erro);
  if (erro) g_error_free(erro);
  cairo_destroy(cr);
  g_object_unref(h);
  if (!ok) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  // Drawing must be complete in memory before the pixels are read directly.
  cairo_surface_flush(s);
  ImagemRgba r;
  r.largura = std::uint32_t(w);
  r.altura = std::uint32_t(hh);
  r.pixels.resize(std::size_t(w) * hh * 4);
  const unsigned char* dados = cairo_image_surface_get_data(s);
  const int passo = cairo_image_surface_get_stride(s);
  for (std::uint64_t y = 0; y < hh; ++y) {
    const auto* linha = reinterpret_cast<const std::uint32_t*>(dados + std::ptrdiff_t(y) * passo);
    std::uint8_t* d = r.pixels.data() + std::size_t(y) * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, d += 4) {
      const std::uint32_t p = linha[x];  // premultiplied ARGB in a native word
      const std::uint8_t a = std::uint8_t(p >> 24);
      const std::uint8_t c[3] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
      if (a == 255) {
        d[0] = c[0], d[1] = c[1], d[2] = c[2], d[3] = 255;
      } else if (a == 0) {
        // Handled apart because the division below would be by zero.
        d[0] = d[1] = d[2] = d[3] = 0;
      } else {
        // Undoes the premultiplication: a channel of 20 at alpha 51 is 20 / 0.2 = 100. Adding 0.5
        // rounds to nearest, since the cast truncates.
        for (int k = 0; k < 3; ++k)
          d[k] = std::uint8_t(std::clamp(double(c[k]) / (double(a) / 255.0) + 0.5, 0.0, 255.0));
        d[3] = a;
      }
    }
  }
  cairo_surface_destroy(s);
  return r;
}

}  // namespace nodi::plataforma
