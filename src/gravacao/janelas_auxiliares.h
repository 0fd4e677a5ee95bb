#pragma once
// The windows that accompany a recording: "overlay" (region selector,
// countdown, the frame around the recorded area), "barra" (the floating bar)
// and "desenho" (the drawing layer). They are never closed: built once,
// parked off-screen, then shown, hidden, moved and resized. Geometry is in
// physical pixels; overlay rectangles are relative to their monitor.
//
// The operations may be called from any thread; window requests run on the
// main thread (inline when already there). No state lock is held across a
// window request except where a Part says so (comecar's overlay).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/erro.h"
#include "gravacao/estado.h"
#include "plataforma/janelas.h"
#include "plataforma/shell.h"

namespace nodi {

class Aplicacao;

inline constexpr int PARQUE = -32000;

// Saturating truncation towards zero; NaN gives 0.
std::int32_t truncar_i32(double v);

// The frame ring around `r`: 12 × scale pixels wide (12 when the scale is unknown).
plataforma::Anel anel_moldura(const RetanguloMonitor& r, std::optional<double> escala);

// The bar's height for a scale, drawing on or off.
std::uint32_t altura_barra(bool desenho, double escala);

Resultado<plataforma::Janela*> obter_ou_criar_janela(Aplicacao& app, std::string_view rotulo);
void definir_modo_overlay(Estado& estado, Aplicacao& app, ModoOverlay modo);
void recortar_overlay(Aplicacao& app, const std::optional<RetanguloMonitor>& r);
Resultado<void> mostrar_overlay(Aplicacao& app, const InfoMonitor& monitor,
                                const std::optional<RetanguloMonitor>& r);
void preparar_janela_ferramenta(plataforma::Janela& janela);
void esconder_janela(Aplicacao& app, std::string_view rotulo);
void emitir_desenho_ativo(Aplicacao& app, bool ativo);
void ajustar_barra(Aplicacao& app, bool desenho);
void fechar_janelas_gravacao(Estado& estado, Aplicacao& app);
// The bar's place on a monitor (mx, my, mw, mh) at scale s: 440 × 72 × s,
// centred, its bottom edge 16 × s above the monitor's.
plataforma::Retangulo geometria_barra(std::int32_t mx, std::int32_t my, std::int32_t mw, std::int32_t mh,
                                      double s);
// Sizes and places the bar for a recording on `monitor` and, when the
// setting `barra` is on, maps it invisible (see liberar_barra); nothing
// when the window cannot be had.
void colocar_barra(Aplicacao& app, Estado& estado, const InfoMonitor& monitor);
// The first listed monitor whose top-left corner is exactly (x, y).
std::optional<InfoMonitor> monitor_na_posicao(Estado& estado, std::int32_t x, std::int32_t y);
// The drawing layer mapped over `monitor` for a recording, click-through
// and invisible until its page has painted; it stays mapped until the end.
void preparar_desenho(Aplicacao& app, const InfoMonitor& monitor);
// The recording started: the bar (mapped by colocar_barra) shows as soon as
// its page has painted.
void liberar_barra(Aplicacao& app, Estado& estado);
// A page reports its first paint since its window was mapped.
void janela_pintada(Aplicacao& app, std::string_view rotulo);
// Show, unminimise, focus "main"; nothing without it.
void mostrar_principal(Aplicacao& app);

// The warm-up thread's body, after the splash's second step: media and the
// audio monitors, then (at least 600 ms after `inicio`) the three windows
// built, sized from the primary monitor, shown while parked for 500 ms and
// hidden again; `depois` runs last (the about window).
void preparar_janelas_auxiliares(Aplicacao& app, std::shared_ptr<Estado> estado,
                                 std::chrono::steady_clock::time_point inicio, std::function<void()> depois);

// The follower of a recorded window: every 60 ms while the phase is
// "gravando" or "pausado", a moved window moves the frame.
void seguir_janela_gravada(Aplicacao& app, std::shared_ptr<Estado> estado,
                           std::optional<RetanguloMonitor> conhecido);

// The commands' bodies (main thread).
Resultado<void> selecionar_regiao(Estado& estado, Aplicacao& app,
                                  const std::optional<std::array<std::uint32_t, 2>>& tamanho);
void cancelar_selecao(Estado& estado, Aplicacao& app);
std::string overlay_modo(Estado& estado);
Resultado<void> modo_desenho(Estado& estado, Aplicacao& app, bool ativo);

// The frame rectangle of a window target now: its bounds relative to the
// monitor, none while it is minimised or its bounds fail the test.
std::optional<RetanguloMonitor> retangulo_janela(std::uint64_t janela, const InfoMonitor& monitor);

}  // namespace nodi
