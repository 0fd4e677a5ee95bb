/*
 * Gathers the machine's facts on Linux from text files in /etc, /usr/lib, /proc and /sys, from
 * system calls, and from EGL, Xlib with RandR, and FFmpeg. The text readers fetch a file and hand
 * it to a parser that touches no system state, so the parsers also run on made-up text. The device
 * readers probe step by step and return early, usually with an empty list, once a needed step is
 * unavailable. Missing data therefore shows up as an unset optional, a zero or a shorter list.
 */
#include "plataforma/sistema_info.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <cstring>

#include "base/arquivos.h"

namespace nodi::plataforma {

namespace {

// The result points into the caller's buffer, which must outlive it. Text that is all blanks gives
// an empty view; without the npos check substr would throw.
std::string_view aparar(std::string_view s) {
  const auto inicio = s.find_first_not_of(" \t\r\n");
  if (inicio == std::string_view::npos) return {};
  return s.substr(inicio, s.find_last_not_of(" \t\r\n") - inicio + 1);
}

// Every run of white space becomes one blank; none at the ends.
std::string juntar_palavras(std::string_view s) {
  std::string r;
  // A pending blank is only remembered here and written before the next word, so a run counts
  // once.
  bool branco = false;
  for (char c : aparar(s)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      branco = true;
      continue;
    }
    // aparar leaves \v and \f in place, so one can still lead the text; the empty test keeps it
    // from becoming a leading blank.
    if (branco && !r.empty()) r += ' ';
    branco = false;
    r += c;
  }
  return r;
}

// Passes each line without its \n, blank lines included. A final newline adds no extra line:
// "a\nb\n" calls f with "a" and "b".
template <class F>
void cada_linha(std::string_view texto, F f) {
  while (!texto.empty()) {
    const auto fim = texto.find('\n');
    f(texto.substr(0, fim));
    // Must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed and the loop
    // would never end.
    if (fim == std::string_view::npos) break;
    texto.remove_prefix(fim + 1);
  }
}

// A shell-style value of os-release: quoted with escapes, or bare.
std::string valor_os_release(std::string_view v) {
  v = aparar(v);
  std::string r;
  // The quote character now open, or 0 outside quotes. Quotes may open and close mid-value: a"b
  // c"d gives ab cd.
  char aspas = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // Tested before the backslash, which is an ordinary character inside single quotes.
    if (aspas == '\'') {
      if (c == '\'') aspas = 0;
      else r += c;
    } else if (c == '\\' && i + 1 < v.size()) {
      // The backslash goes and the next character is kept as it stands, even a quote. A lone
      // backslash at the very end falls through and is kept.
      r += v[++i];
    } else if (aspas == '"') {
      if (c == '"') aspas = 0;
      else r += c;
    } else if (c == '"' || c == '\'') {
      aspas = c;
    } else {
      r += c;
    }
  }
  return r;
}

// Reads leading digits and ignores what follows, so "123 kB" gives 123. Empty text, a sign or a
// value beyond 64 bits gives nullopt.
std::optional<std::uint64_t> numero_de(std::string_view s) {
  s = aparar(s);
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p == s.data()) return std::nullopt;
  return n;
}

}  // namespace

SistemaOperacional analisar_os_release(std::string_view texto) {
  SistemaOperacional s;
  cada_linha(texto, [&](std::string_view l) {
    l = aparar(l);
    if (l.empty() || l[0] == '#') return;
    const auto igual = l.find('=');
    if (igual == std::string_view::npos) return;
    const auto chave = l.substr(0, igual);
    std::string valor = valor_os_release(l.substr(igual + 1));
    // An empty value counts as absent, so it neither sets the field nor replaces an earlier one;
    // among non-empty duplicates the last wins.
    if (valor.empty()) return;
    if (chave == "PRETTY_NAME") s.nome = std::move(valor);
    else if (chave == "VERSION_ID") s.versao = std::move(valor);
  });
  return s;
}

SistemaOperacional ler_sistema_operacional() {
  auto texto = ler_arquivo("/etc/os-release");
  if (!texto) texto = ler_arquivo("/usr/lib/os-release");
  SistemaOperacional s = analisar_os_release(texto.value_or(""));
  utsname u{};
  if (uname(&u) == 0) s.nucleo = u.release;
  timespec t{};
  // CLOCK_BOOTTIME also counts time spent suspended, unlike CLOCK_MONOTONIC. 12 s and 345678901 ns
  // become 12345 ms.
  if (clock_gettime(CLOCK_BOOTTIME, &t) == 0)
    s.ligado_ms = static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec / 1'000'000);
  return s;
}

// The text repeats a block per logical processor; the first model and the first readable clock are
// kept. The thread count is left at 0 for ler_processador to fill.
Processador analisar_cpuinfo(std::string_view texto) {
  Processador p;
  cada_linha(texto, [&](std::string_view l) {
    const auto dois_pontos = l.find(':');
    if (dois_pontos == std::string_view::npos) return;
    const auto chave = aparar(l.substr(0, dois_pontos));
    const auto valor = aparar(l.substr(dois_pontos + 1));
    if (chave == "model name" && !p.modelo && !valor.empty()) {
      p.modelo = juntar_palavras(valor);
    } else if (chave == "cpu MHz" && !p.mhz) {
      // "2599.996": whole megahertz, as a nominal clock is given.
      if (auto n = numero_de(valor.substr(0, valor.find('.')))) p.mhz = static_cast<std::uint32_t>(*n);
    }
  });
  return p;
}

// A top clock below 1000 kHz is ignored, as it would divide down to 0 MHz; 4200000 kHz becomes
// 4200.
Processador ler_processador() {
  Processador p = analisar_cpuinfo(ler_arquivo("/proc/cpuinfo").value_or(""));
  // The rated top clock where the kernel knows it (kHz); the current clock
  // of /proc/cpuinfo otherwise.
  if (auto maximo = ler_arquivo("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
    if (auto khz = numero_de(*maximo); khz && *khz >= 1000) p.mhz = static_cast<std::uint32_t>(*khz / 1000);
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which would turn into a huge unsigned count.
  p.threads = n > 0 ? static_cast<unsigned>(n) : 0;
  return p;
}

std::optional<Memoria> analisar_meminfo(std::string_view texto) {
  std::optional<std::uint64_t> total, disponivel;
  cada_linha(texto, [&](std::string_view l) {
    const auto dois_pontos = l.find(':');
    if (dois_pontos == std::string_view::npos) return;
    const auto chave = l.substr(0, dois_pontos);
    auto valor = aparar(l.substr(dois_pontos + 1));
    if (valor.ends_with("kB")) valor = aparar(valor.substr(0, valor.size() - 2));
    if (chave == "MemTotal") total = numero_de(valor);
    else if (chave == "MemAvailable") disponivel = numero_de(valor);
  });
  // A zero total would divide by zero below, and more available than total would wrap the unsigned
  // subtraction.
  if (!total || !disponivel || *total == 0 || *disponivel > *total) return std::nullopt;
  Memoria m;
  m.total = *total * 1024;
  m.livre = *disponivel * 1024;
  // Rounds down: 16000 kB total with 4000 kB available gives 75.
  m.carga = static_cast<unsigned>((m.total - m.livre) * 100 / m.total);
  return m;
}

std::optional<Memoria> ler_memoria() {
  auto t = ler_arquivo("/proc/meminfo");
  if (!t) return std::nullopt;
  return analisar_meminfo(*t);
}

// ---------------------------------------------------------------- GPUs

namespace {

// Compares whole names: a substring search would find EGL_EXT_device_drm inside
// EGL_EXT_device_drm_render_node. A null list, as from a failed query, has no extensions.
bool tem_extensao(const char* lista, std::string_view nome) {
  if (!lista) return false;
  std::string_view l = lista;
  while (!l.empty()) {
    const auto fim = l.find(' ');
    if (l.substr(0, fim) == nome) return true;
    if (fim == std::string_view::npos) break;
    l.remove_prefix(fim + 1);
  }
  return false;
}

// The renderer's name from a throw-away context on the device.
std::string renderizador(EGLDeviceEXT dispositivo) {
  auto obter_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!obter_display) return {};
  EGLDisplay d = obter_display(EGL_PLATFORM_DEVICE_EXT, dispositivo, nullptr);
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return {};
  // The display is left initialised: EGL shares it with every other user
  // of this device in the process, and terminating it would pull theirs.
  if (!tem_extensao(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context") ||
      !tem_extensao(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_no_config_context") ||
      !eglBindAPI(EGL_OPENGL_ES_API))
    return {};
  const EGLint atributos[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // Needs neither a config nor a surface, which is what the two extensions checked above permit.
  EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, atributos);
  if (c == EGL_NO_CONTEXT) return {};
  std::string nome;
  if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
    // Copied while the context is current, since the string belongs to the GL implementation.
    if (const auto* r = glGetString(GL_RENDERER)) nome = reinterpret_cast<const char*>(r);
    // Released before the destroy, because EGL defers destroying a context that is still current.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(d, c);
  return nome;
}

// Maps "/dev/dri/card0" to /sys/class/drm/card0/device/mem_info_vram_total. A driver that offers
// no such file gives 0, meaning unknown.
std::uint64_t memoria_de_video(const char* arquivo_drm) {
  if (!arquivo_drm) return 0;
  const std::string no = std::filesystem::path(arquivo_drm).filename().string();
  const std::string caminho = "/sys/class/drm/" + no + "/device/mem_info_vram_total";
  auto t = ler_arquivo(caminho.c_str());
  return t ? numero_de(*t).value_or(0) : 0;
}

}  // namespace

std::vector<AdaptadorVideo> listar_adaptadores_video() {
  std::vector<AdaptadorVideo> r;
  // EGL_NO_DISPLAY asks for the client extensions, which need no initialised display.
  if (!tem_extensao(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return r;
  auto consultar = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto texto = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!consultar || !texto) return r;
  EGLint n = 0;
  // With a null array this only counts the devices; the second call fills the array and may report
  // fewer, hence the resize.
  if (!consultar(0, nullptr, &n) || n <= 0) return r;
  std::vector<EGLDeviceEXT> dispositivos(static_cast<std::size_t>(n));
  if (!consultar(n, dispositivos.data(), &n)) return r;
  dispositivos.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (EGLDeviceEXT d : dispositivos) {
    AdaptadorVideo a;
    const char* extensoes = texto(d, EGL_EXTENSIONS);
    a.software = tem_extensao(extensoes, "EGL_MESA_device_software");
    const char* drm = tem_extensao(extensoes, "EGL_EXT_device_drm") ? texto(d, EGL_DRM_DEVICE_FILE_EXT) : nullptr;
    // Software renderers are never named: building a context for one is
    // the slow part, and nothing shows them.
    if (!a.software) {
      a.nome = renderizador(d);
      // With no renderer name, the device path stands in for it.
      if (a.nome.empty() && drm) a.nome = drm;
      a.memoria_dedicada = memoria_de_video(drm);
    }
    r.push_back(std::move(a));
  }
  return r;
}

// ---------------------------------------------------------------- monitors

namespace {

// One value serves the whole display. Fractions are cut, and a value outside 1 to 9999 leaves the
// previous one, 96 at first.
unsigned dpi_de(Display* d) {
  const char* recursos = XResourceManagerString(d);
  if (!recursos) return 96;
  unsigned dpi = 96;
  cada_linha(recursos, [&](std::string_view l) {
    if (!l.starts_with("Xft.dpi:")) return;
    auto v = aparar(l.substr(8));
    v = v.substr(0, v.find('.'));
    if (auto n = numero_de(v); n && *n > 0 && *n < 10'000) dpi = static_cast<unsigned>(*n);
  });
  return dpi;
}

// Pixel clock over the pixels of a whole frame, blanking included: 148500000 / (2200 * 1125) is
// 60. Interlaced modes count fields, so 74250000 / (2200 * 562.5) is also 60.
unsigned taxa_de(const XRRModeInfo& m) {
  if (m.hTotal == 0 || m.vTotal == 0) return 0;
  double v = m.vTotal;
  if (m.modeFlags & RR_DoubleScan) v *= 2;
  if (m.modeFlags & RR_Interlace) v /= 2;
  return static_cast<unsigned>(std::lround(static_cast<double>(m.dotClock) / (m.hTotal * v)));
}

// The refresh rate of the mode that drives an output, 0 when none does.
unsigned taxa_da_saida(Display* d, XRRScreenResources* recursos, RROutput saida) {
  unsigned taxa = 0;
  XRROutputInfo* o = XRRGetOutputInfo(d, recursos, saida);
  if (!o) return 0;
  // An output with no CRTC is not being driven, so its rate stays 0.
  if (o->crtc) {
    if (XRRCrtcInfo* c = XRRGetCrtcInfo(d, recursos, o->crtc)) {
      for (int i = 0; i < recursos->nmode; ++i)
        if (recursos->modes[i].id == c->mode) taxa = taxa_de(recursos->modes[i]);
      XRRFreeCrtcInfo(c);
    }
  }
  XRRFreeOutputInfo(o);
  return taxa;
}

}  // namespace

std::vector<MonitorSistema> listar_monitores_sistema() {
  std::vector<MonitorSistema> r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  int evento = 0, erro = 0, maior = 0, menor = 0;
  const Window raiz = DefaultRootWindow(d);
  if (XRRQueryExtension(d, &evento, &erro) && XRRQueryVersion(d, &maior, &menor) &&
      (maior > 1 || (maior == 1 && menor >= 5))) {
    const unsigned dpi = dpi_de(d);
    // The Current variant returns what the server already knows instead of polling the outputs
    // again, which can be slow. On null the monitors are still listed, with rate 0.
    XRRScreenResources* recursos = XRRGetScreenResourcesCurrent(d, raiz);
    int n = 0;
    // Monitors, not outputs: a screen split into monitors counts each.
    if (XRRMonitorInfo* m = XRRGetMonitors(d, raiz, True, &n)) {
      for (int i = 0; i < n; ++i) {
        MonitorSistema s;
        s.largura = static_cast<unsigned>(m[i].width);
        s.altura = static_cast<unsigned>(m[i].height);
        s.primario = m[i].primary;
        s.dpi = dpi;
        // A monitor may span several outputs; the first one gives the rate.
        if (recursos && m[i].noutput > 0) s.taxa_hz = taxa_da_saida(d, recursos, m[i].outputs[0]);
        r.push_back(s);
      }
      XRRFreeMonitors(m);
    }
    if (recursos) XRRFreeScreenResources(recursos);
  }
  XCloseDisplay(d);
  return r;
}

// ---------------------------------------------------------------- encoders

std::vector<std::string> codificadores_h264_hardware() {
  std::vector<std::string> r;
  // Iteration state owned by FFmpeg; it must start null.
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (!av_codec_is_encoder(c) || c->id != AV_CODEC_ID_H264) continue;
    // A hardware encoder names the device it needs; it counts only when
    // such a device can be opened here.
    bool aberto = false;
    // Walks the encoder's hardware configurations until FFmpeg returns null. An encoder that has
    // none ends at once and is left out.
    for (int i = 0; !aberto; ++i) {
      const AVCodecHWConfig* h = avcodec_get_hw_config(c, i);
      if (!h) break;
      if (h->device_type == AV_HWDEVICE_TYPE_NONE) continue;
      AVBufferRef* dispositivo = nullptr;
      // Opens the default device of that type purely as a probe; the reference is dropped at once.
      if (av_hwdevice_ctx_create(&dispositivo, h->device_type, nullptr, nullptr, 0) == 0) {
        aberto = true;
        av_buffer_unref(&dispositivo);
      }
    }
    if (aberto) r.emplace_back(c->long_name ? c->long_name : c->name);
  }
  return r;
}

// ---------------------------------------------------------------- cameras

}  // namespace nodi::plataforma
