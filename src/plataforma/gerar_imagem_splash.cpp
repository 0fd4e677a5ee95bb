// Draws the splash picture (an opaque 800x450 RGB PNG) with the product mark
// and wordmark, leaving the band below them for the version and status lines.
// Run by hand when the design changes:
//   cmake --build build/debug --target nodi_gerar_imagem_splash
//   build/debug/src/plataforma/nodi_gerar_imagem_splash src/splash/fontes/Geist-Regular.ttf
//   src/splash/imagem/splash.png
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>

namespace {

constexpr int LARGURA = 800, ALTURA = 450;
// The text lines are centred here, so the mark and the wordmark are too.
constexpr double CENTRO_X = 428;

void rgb(cairo_t* cr, unsigned v, double a = 1) {
  cairo_set_source_rgba(cr, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, a);
}

void fundo(cairo_t* cr) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, ALTURA);
  cairo_pattern_add_color_stop_rgb(g, 0, 0x1A / 255.0, 0x1B / 255.0, 0x20 / 255.0);
  cairo_pattern_add_color_stop_rgb(g, 1, 0x0E / 255.0, 0x0F / 255.0, 0x12 / 255.0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // A faint warm glow behind the mark.
  cairo_pattern_t* r = cairo_pattern_create_radial(CENTRO_X, 165, 10, CENTRO_X, 165, 300);
  cairo_pattern_add_color_stop_rgba(r, 0, 1.0, 0.36, 0.30, 0.10);
  cairo_pattern_add_color_stop_rgba(r, 1, 1.0, 0.36, 0.30, 0.0);
  cairo_set_source(cr, r);
  cairo_paint(cr);
  cairo_pattern_destroy(r);
}

// An N drawn as four nodes joined by edges; the last node is the record dot.
void marca(cairo_t* cr) {
  const double cx = CENTRO_X, cy = 165, m = 38;
  const double pts[4][2] = {{cx - m, cy + m}, {cx - m, cy - m}, {cx + m, cy + m}, {cx + m, cy - m}};
  cairo_set_line_width(cr, 8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  rgb(cr, 0xE6E6E6);
  cairo_move_to(cr, pts[0][0], pts[0][1]);
  for (int i = 1; i < 3; ++i) cairo_line_to(cr, pts[i][0], pts[i][1]);
  cairo_line_to(cr, pts[3][0], pts[3][1] + 14);
  cairo_stroke(cr);
  for (int i = 0; i < 3; ++i) {
    rgb(cr, 0x15161A);
    cairo_arc(cr, pts[i][0], pts[i][1], 13, 0, 2 * M_PI);
    cairo_fill(cr);
    rgb(cr, 0xE6E6E6);
    cairo_arc(cr, pts[i][0], pts[i][1], 8.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  rgb(cr, 0x15161A);
  cairo_arc(cr, pts[3][0], pts[3][1], 17, 0, 2 * M_PI);
  cairo_fill(cr);
  rgb(cr, 0xFF5A4E);
  cairo_arc(cr, pts[3][0], pts[3][1], 12, 0, 2 * M_PI);
  cairo_fill(cr);
}

void palavra(cairo_t* cr, cairo_font_face_t* f) {
  cairo_set_font_face(cr, f);
  cairo_set_font_size(cr, 44);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "Nodi", &te);
  rgb(cr, 0xF2F2F2);
  cairo_move_to(cr, CENTRO_X - te.x_advance / 2, 276);
  cairo_show_text(cr, "Nodi");
  // A short rule between the wordmark and the text lines.
  rgb(cr, 0xFFFFFF, 0.12);
  cairo_rectangle(cr, CENTRO_X - 24, 296, 48, 1);
  cairo_fill(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s FONTE.ttf SAIDA.png\n", argv[0]);
    return 2;
  }
  FT_Library ft;
  FT_Face face;
  if (FT_Init_FreeType(&ft) || FT_New_Face(ft, argv[1], 0, &face)) {
    std::fprintf(stderr, "fonte ilegível: %s\n", argv[1]);
    return 1;
  }
  cairo_font_face_t* f = cairo_ft_font_face_create_for_ft_face(face, 0);
  // RGB24 is written as 8-bit RGB without alpha.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, LARGURA, ALTURA);
  cairo_t* cr = cairo_create(s);
  fundo(cr);
  marca(cr);
  palavra(cr, f);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(s, argv[2]);
  cairo_surface_destroy(s);
  cairo_font_face_destroy(f);
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s\n", cairo_status_to_string(st));
    return 1;
  }
  return 0;
}
