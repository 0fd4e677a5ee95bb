// The device set on EGL's surfaceless platform with OpenGL ES 3.
#include "plataforma/gpu.h"

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace nodi::plataforma::gpu {

// Runs OpenGL ES on a surfaceless EGL display for many threads at once. Each thread gets its own
// context in one share group rooted at `raiz`, so textures, programs, samplers and fences are
// visible to them all, while framebuffers belong to one context and are made where they are used.
// GL work starts by building a Guarda, which takes `trava` and makes the thread's context current;
// its error has to be checked before the first GL call. Textures, programs and fences hold the
// state weakly, while the device object and its video processors hold it strongly.
struct ConjuntoGpu::Estado {
  EGLDisplay exibicao = EGL_NO_DISPLAY;
  EGLContext raiz = EGL_NO_CONTEXT;
  // Chosen before the first context and used for every later one. At 2 or more copiar_regiao
  // copies directly; below that it blits through framebuffers.
  int menor = 0;  // GLES 3.<menor>
  // Stands in for the device's multithread protection.
  std::recursive_mutex trava;
  // Lets the destructor free contexts of threads that are still running. A thread that ends
  // removes its own entry, so no context is destroyed twice.
  std::vector<EGLContext> contextos;       // one per thread that used the device
  // Both are zero when the conversion was not built; criar derives suporta_video_ from programa_y.
  GLuint programa_y = 0, programa_uv = 0;  // the conversion, when built
  GLuint amostrador = 0;                   // the draws' sampler, made on first use
  std::string renderizador;                // GL_RENDERER
  std::uint32_t lado_maximo = 0;           // GL_MAX_TEXTURE_SIZE

  ~Estado();
};

namespace {

// eglGetError clears the code it returns, so this has to run right after the failed call. An
// allocation failure in eglInitialize reads "eglInitialize: EGL error 0x3003".
std::string erro_egl(std::string_view chamada) {
  return fmt::format("{}: EGL error 0x{:04x}", chamada, eglGetError());
}

// This thread's contexts, one per device; destroyed when the thread ends.
struct ContextosDaThread {
  // The device is held weakly so that an idle thread does not keep it alive. An expired entry
  // locks to null and can never match a live device, even one allocated at the same address.
  std::vector<std::pair<std::weak_ptr<ConjuntoGpu::Estado>, EGLContext>> itens;
  ~ContextosDaThread() {
    for (auto& [fraco, ctx] : itens) {
      auto e = fraco.lock();
      if (!e) continue;
      // The lock guard is declared after `e`, so the mutex is released before what may be the last
      // reference to the state goes away; the state's destructor locks that same mutex.
      std::lock_guard l(e->trava);
      // EGL puts off destroying a context while it is current, so it is unbound first.
      if (eglGetCurrentContext() == ctx)
        eglMakeCurrent(e->exibicao, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(e->exibicao, ctx);
      std::erase(e->contextos, ctx);
    }
    eglReleaseThread();
    // Set last: from here on Guarda must not touch `itens`, whose storage is about to be
    // destroyed, and makes a temporary context instead.
    encerrada = true;
  }
  // Trivially destructible, so still readable after the list is gone (a
  // device released by a static destructor of the main thread).
  static thread_local bool encerrada;
};
thread_local bool ContextosDaThread::encerrada = false;
thread_local ContextosDaThread contextos_da_thread;

// No config is named because nothing here ever draws to an EGL surface. `partilha` puts the new
// context in the group of that context; the root itself is made with EGL_NO_CONTEXT.
EGLContext novo_contexto(EGLDisplay d, EGLContext partilha, int menor) {
  const EGLint atributos[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, menor, EGL_NONE};
  return eglCreateContext(d, EGL_NO_CONFIG_KHR, partilha, atributos);
}

// Holds the device lock with this thread's context current.
class Guarda {
public:
  // Takes the lock first, then looks up this thread's context for the device, creates it on first
  // use and makes it current. Failure is only recorded in erro_, with the lock still held. Only a
  // raw pointer to the state is kept, so the caller's shared_ptr must outlive the guard.
  explicit Guarda(const std::shared_ptr<ConjuntoGpu::Estado>& e) : l_(e->trava), e_(e.get()) {
    EGLContext ctx = EGL_NO_CONTEXT;
    if (ContextosDaThread::encerrada) {
      // This thread is ending: a context for this call alone.
      temporario_ = novo_contexto(e->exibicao, e->raiz, e->menor);
      if (temporario_ == EGL_NO_CONTEXT ||
          !eglMakeCurrent(e->exibicao, EGL_NO_SURFACE, EGL_NO_SURFACE, temporario_))
        erro_ = erro_egl("eglMakeCurrent");
      return;
    }
    // A thread may use several devices, so the entry is matched by the state's identity and not
    // just by position.
    for (auto& [fraco, c] : contextos_da_thread.itens)
      if (fraco.lock() == e) ctx = c;
    if (ctx == EGL_NO_CONTEXT) {
      ctx = novo_contexto(e->exibicao, e->raiz, e->menor);
      if (ctx == EGL_NO_CONTEXT) {
        erro_ = erro_egl("eglCreateContext");
        return;
      }
      // Recorded in two places: here for the state's destructor, and in the thread's list for
      // reuse and for cleanup when the thread ends.
      e->contextos.push_back(ctx);
      contextos_da_thread.itens.emplace_back(e, ctx);
    }
    // The context is left current between calls, so a thread that keeps to one device skips the
    // switch.
    if (eglGetCurrentContext() != ctx && !eglMakeCurrent(e->exibicao, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
      erro_ = erro_egl("eglMakeCurrent");
  }
  // Only the temporary context is torn down; a regular one stays current for the thread's next
  // call. The lock member is released after this body has run.
  ~Guarda() {
    if (temporario_ == EGL_NO_CONTEXT) return;
    eglMakeCurrent(e_->exibicao, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(e_->exibicao, temporario_);
  }
  const std::string& erro() const { return erro_; }
  // Lets other threads use the device; this thread's context stays current.
  void soltar() { l_.unlock(); }

private:
  // Declared first, so the mutex is taken before any other member is set up and given up after the
  // others are destroyed.
  std::unique_lock<std::recursive_mutex> l_;
  ConjuntoGpu::Estado* e_;
  EGLContext temporario_ = EGL_NO_CONTEXT;
  std::string erro_;
};

// Reports the first pending error and drains the rest, because GL may hold several flags and a
// leftover one would be blamed on a later, unrelated call. It reads the current context, so a
// Guarda must be in place.
Resultado<void> erro_gl(std::string_view chamada) {
  const GLenum e = glGetError();
  if (e == GL_NO_ERROR) return {};
  while (glGetError() != GL_NO_ERROR) {
  }
  return falha(fmt::format("{}: GL error 0x{:04x}", chamada, e));
}

// This thread's uploads and copies only flush (adiar_esperas_da_thread).
thread_local bool ADIAR_ESPERAS = false;

// Ends an upload or a copy: waits for it unless this thread asked not to.
void terminar_chamada() {
  if (ADIAR_ESPERAS)
    glFlush();
  else
    glFinish();
}

// Ends a call as glFinish would, but waits for the commands to complete
// with the device free: a draw takes milliseconds on a software rasterizer,
// and other threads' reads and uploads waited that out behind the lock.
// The call still returns only once its commands are done.
Resultado<void> esperar_fora(Guarda& g, std::string_view chamada) {
  // The fence marks the end of the commands issued so far. The error is read before the lock is
  // released, and only the wait itself happens with the device free.
  GLsync cerca = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  auto erro = erro_gl(chamada);
  g.soltar();
  if (cerca) {
    glClientWaitSync(cerca, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    glDeleteSync(cerca);
  } else {
    // Without a fence there is nothing to wait on, so the whole context is finished instead; the
    // promise that the commands are complete still holds.
    glFinish();
  }
  return erro;
}

// One oversized triangle covers the whole viewport without a vertex buffer. IDs 0, 1 and 2 give p
// = (0,0), (2,0), (0,2), which become the corners (-1,-1), (3,-1), (-1,3); the visible square lies
// inside them.
constexpr const char* VERTICE = R"(#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

// Shared by both passes: the source pixel under an output pixel centre, or
// black outside the destination rectangle. The texture keeps B,G,R in r,g,b.
constexpr const char* COMUM = R"(#version 300 es
precision highp float;
uniform sampler2D textura;
uniform vec4 origem;   // x, y, width, height in texels
uniform vec4 destino;  // x, y, width, height in output pixels
uniform vec2 tamanho;  // input texture size
uniform bool exato;    // source and destination of one size: no scaling
layout(location = 0) out vec4 saida;
// Unscaled: the texel itself, and a 2x2 block's mean in one filtered fetch
// at the block's shared corner.
vec3 rgb_exato(vec2 px) { return texelFetch(textura, ivec2(px - destino.xy + origem.xy), 0).bgr; }
vec3 bloco_exato(vec2 o) { return texture(textura, (o - destino.xy + origem.xy + 1.0) / tamanho).bgr; }
vec3 rgb(vec2 px) {
  if (px.x < destino.x || px.y < destino.y || px.x >= destino.x + destino.z || px.y >= destino.y + destino.w)
    return vec3(0.0);
  vec2 s = origem.xy + (px - destino.xy) * origem.zw / destino.zw;
  return texture(textura, s / tamanho).bgr;
}
// BT.709, studio range.
float luma(vec3 c) { return (16.0 + 219.0 * dot(c, vec3(0.2126, 0.7152, 0.0722))) / 255.0; }
vec2 croma(vec3 c) {
  float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
  return (128.0 + 224.0 * vec2((c.b - y) / 1.8556, (c.r - y) / 1.5748)) / 255.0;
}
)";

// Four luma samples per output texel.
constexpr const char* PASSO_Y = R"(
void main() {
  vec2 base = vec2(floor(gl_FragCoord.x) * 4.0, gl_FragCoord.y);
  if (exato) {
    vec2 b = vec2(base.x, floor(base.y));
    saida = vec4(luma(rgb_exato(b)), luma(rgb_exato(b + vec2(1.0, 0.0))), luma(rgb_exato(b + vec2(2.0, 0.0))),
                 luma(rgb_exato(b + vec2(3.0, 0.0))));
    return;
  }
  saida = vec4(luma(rgb(base + vec2(0.5, 0.0))), luma(rgb(base + vec2(1.5, 0.0))),
               luma(rgb(base + vec2(2.5, 0.0))), luma(rgb(base + vec2(3.5, 0.0))));
})";

// Two chroma pairs per output texel, each the mean of a 2x2 block.
constexpr const char* PASSO_UV = R"(
vec2 bloco(vec2 o) {
  vec3 c = rgb(o + vec2(0.5, 0.5)) + rgb(o + vec2(1.5, 0.5)) + rgb(o + vec2(0.5, 1.5)) + rgb(o + vec2(1.5, 1.5));
  return croma(c * 0.25);
}
void main() {
  vec2 base = vec2(floor(gl_FragCoord.x) * 4.0, floor(gl_FragCoord.y) * 2.0);
  if (exato) {
    saida = vec4(croma(bloco_exato(base)), croma(bloco_exato(base + vec2(2.0, 0.0))));
    return;
  }
  saida = vec4(bloco(base), bloco(base + vec2(2.0, 0.0)));
})";

// `s` is a program or a shader as `programa` says, since GL has separate queries for the two. The
// reported length counts the terminator and is 0 for an empty log, hence the minimum of 1; the
// string is then cut at the terminator and stripped of trailing newlines and spaces.
std::string registro_shader(GLuint s, bool programa) {
  GLint n = 0;
  programa ? glGetProgramiv(s, GL_INFO_LOG_LENGTH, &n) : glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
  std::string log(std::size_t(std::max(n, 1)), '\0');
  programa ? glGetProgramInfoLog(s, GLsizei(log.size()), nullptr, log.data())
           : glGetShaderInfoLog(s, GLsizei(log.size()), nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
  return log;
}

Resultado<GLuint> estagio(GLenum tipo, std::string_view fonte) {
  GLuint s = glCreateShader(tipo);
  const char* p = fonte.data();
  // The length is passed explicitly because a string_view need not end in a null byte.
  const GLint n = GLint(fonte.size());
  glShaderSource(s, 1, &p, &n);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  std::string log = registro_shader(s, false);
  glDeleteShader(s);
  return falha(fmt::format(
      "shader: {} {}",
      tipo == GL_VERTEX_SHADER ? "vertex stage failed to compile" : "fragment stage failed to compile", log));
}

// Compiles and links; errors start "shader: " and carry the driver's log.
Resultado<GLuint> ligar_programa(std::string_view vertice, std::string_view fragmento) {
  // Either stage's failure ends the link early with that stage's log, and a vertex shader already
  // compiled is deleted on the way out. On success the caller owns the returned program.
  auto v = estagio(GL_VERTEX_SHADER, vertice);
  if (!v) return std::unexpected(v.error());
  auto f = estagio(GL_FRAGMENT_SHADER, fragmento);
  if (!f) {
    glDeleteShader(*v);
    return std::unexpected(f.error());
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, *v);
  glAttachShader(p, *f);
  glLinkProgram(p);
  // A shader deleted while attached is only marked; GL frees it together with the program, so
  // nothing else has to track the stages.
  glDeleteShader(*v);
  glDeleteShader(*f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string log = registro_shader(p, true);
    glDeleteProgram(p);
    return falha(fmt::format("shader: link failed {}", log));
  }
  return p;
}

// COMUM has to come first: it carries the #version line, which must open the source, and the
// uniforms and helpers that both passes call.
Resultado<GLuint> programa(const char* fragmento) {
  return ligar_programa(VERTICE, std::string(COMUM) + fragmento);
}

// GL_RENDERER names a rasterizer that draws on the CPU.
bool rasterizador_software(std::string nome) {
  // `nome` is a copy, so it can be lowered in place; the names compared against are all lower
  // case. "llvmpipe (LLVM 15.0.6, 256 bits)" matches on its first word.
  std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char ch) { return std::tolower(ch); });
  for (const char* s : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
    if (nome.find(s) != std::string::npos) return true;
  return false;
}

Resultado<std::shared_ptr<ConjuntoGpu::Estado>> criar_estado(bool video, bool conversao_em_software) {
  auto e = std::make_shared<ConjuntoGpu::Estado>();
  e->exibicao = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (e->exibicao == EGL_NO_DISPLAY) return falha("sem device D3D11");
  if (!eglInitialize(e->exibicao, nullptr, nullptr)) {
    // Clearing the display tells the state's destructor that there is nothing to release.
    e->exibicao = EGL_NO_DISPLAY;
    return falha(Erro(erro_egl("eglInitialize")).contexto("D3D11CreateDevice"));
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  // The conversion copies with glCopyImageSubData (3.2); plain 3.0 otherwise.
  e->menor = video ? 2 : 0;
  // This context is never made current here. It exists to be the share parent, and it keeps the
  // group's objects alive when the threads that created them have ended and taken their contexts
  // along.
  e->raiz = novo_contexto(e->exibicao, EGL_NO_CONTEXT, e->menor);
  if (e->raiz == EGL_NO_CONTEXT)
    return falha(Erro(erro_egl("eglCreateContext")).contexto("sem contexto D3D11"));
  // Creates and binds the calling thread's own context, which the queries and the shader
  // compilation below need. On an early return the guard goes before `e`, so the lock is free when
  // the state is destroyed.
  Guarda g(e);
  if (!g.erro().empty()) return falha(g.erro());
  if (const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) e->renderizador = r;
  GLint lado = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &lado);
  e->lado_maximo = std::uint32_t(std::max(lado, 0));
  // Skipping the programs is not an error: the device still comes up with its 3.2 context, only
  // without the conversion. A program that fails to build does fail the whole state, so a state
  // handed out has both programs or neither.
  if (video && (conversao_em_software || !rasterizador_software(e->renderizador))) {
    auto y = programa(PASSO_Y);
    if (!y) return std::unexpected(y.error());
    e->programa_y = *y;
    auto uv = programa(PASSO_UV);
    if (!uv) return std::unexpected(uv.error());
    e->programa_uv = *uv;
  }
  return e;
}

}  // namespace

// Runs once nobody holds the state strongly. Contexts current on this thread are unbound first so
// that destroying them takes effect at once; with the last context of the group its textures,
// buffers and programs go too.
ConjuntoGpu::Estado::~Estado() {
  if (exibicao == EGL_NO_DISPLAY) return;
  std::lock_guard l(trava);
  EGLContext atual = eglGetCurrentContext();
  for (EGLContext c : contextos)
    if (c == atual) eglMakeCurrent(exibicao, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (atual == raiz) eglMakeCurrent(exibicao, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // A context still current on another thread is freed when that thread lets go.
  for (EGLContext c : contextos) eglDestroyContext(exibicao, c);
  if (raiz != EGL_NO_CONTEXT) eglDestroyContext(exibicao, raiz);
  // The display is shared by every device of the process: never terminated.
}

Resultado<std::shared_ptr<ConjuntoGpu>> ConjuntoGpu::criar(bool suporte_video, bool conversao_em_software) {
  auto e = criar_estado(suporte_video, conversao_em_software);
  // Without what the conversion needs, any GLES 3 device; that error wins.
  if (!e && suporte_video) e = criar_estado(false, conversao_em_software);
  if (!e) return std::unexpected(e.error());
  std::shared_ptr<ConjuntoGpu> c(new ConjuntoGpu());
  c->estado_ = *e;
  c->suporta_video_ = (*e)->programa_y != 0;
  c->descricao_ = (*e)->renderizador;
  c->lado_maximo_textura_ = (*e)->lado_maximo;
  c->renderizador_software_ = rasterizador_software(c->descricao_);
  return c;
}

ConjuntoGpu::~ConjuntoGpu() {
  if (!estado_) return;
  // Deleting GL objects needs a current context, and any thread may drop the device, so a guard is
  // taken even here. If it fails, the objects stay until the share group dies.
  Guarda g(estado_);
  if (g.erro().empty()) {
    if (estado_->programa_y) glDeleteProgram(estado_->programa_y);
    if (estado_->programa_uv) glDeleteProgram(estado_->programa_uv);
    if (estado_->amostrador) glDeleteSamplers(1, &estado_->amostrador);
  }
}

Textura::~Textura() {
  // When the state is already gone, the texture went with the share group and there is nothing to
  // delete. Otherwise the strong reference keeps the state alive until the guard has let go.
  auto bruto = dispositivo_.lock();
  if (!bruto) return;
  auto e = std::static_pointer_cast<ConjuntoGpu::Estado>(bruto);
  Guarda g(e);
  if (g.erro().empty()) glDeleteTextures(1, &nome_);
}

Resultado<std::shared_ptr<Textura>> ConjuntoGpu::criar_textura(const DescricaoTextura& d) {
  if (d.largura == 0 || d.altura == 0) return falha(fmt::format("textura {}×{}", d.largura, d.altura));
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  GLuint nome = 0;
  glGenTextures(1, &nome);
  glBindTexture(GL_TEXTURE_2D, nome);
  GLsizei niveis = 1;
  if (d.mips)
    while ((std::max(d.largura, d.altura) >> niveis) > 0) ++niveis;
  // Allocates immutable storage: size and level count are fixed from here on, and uploads only
  // replace pixels.
  glTexStorage2D(GL_TEXTURE_2D, niveis, GL_RGBA8, GLsizei(d.largura), GLsizei(d.altura));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, d.mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (auto r = erro_gl("glTexStorage2D"); !r) {
    glDeleteTextures(1, &nome);
    return std::unexpected(r.error());
  }
  return std::shared_ptr<Textura>(new Textura(std::weak_ptr<void>(estado_), nome, d));
}

Resultado<void> ConjuntoGpu::enviar(Textura& destino, const std::uint8_t* bgra, std::size_t passo,
                                    std::uint32_t largura, std::uint32_t altura) {
  const DescricaoTextura& d = destino.descricao();
  // A size of 0 means the texture's own, and a larger one is cut to it, so a frame bigger than the
  // texture loses its right and bottom edges instead of failing.
  const Retangulo tudo{0, 0, std::int32_t(largura ? std::min(d.largura, largura) : d.largura),
                       std::int32_t(altura ? std::min(d.altura, altura) : d.altura)};
  return enviar_regioes(destino, bgra, passo, std::span(&tudo, 1));
}

namespace {

// A texture rectangle and the BGRA pixel at its top-left.
struct Bloco {
  Retangulo onde;
  const std::uint8_t* pixels;
};

// Writes the blocks (rows `passo` bytes apart) into texture `nome`, with one
// wait at the end; the device lock held.
Resultado<void> enviar_blocos(GLuint nome, std::size_t passo, std::span<const Bloco> blocos) {
  // GL counts the row length in pixels, so `passo` must be a multiple of 4: 7680 bytes become
  // 1920. Declaring the bytes as RGBA stores B in the red channel untouched, which is the layout
  // the shaders expect.
  glBindTexture(GL_TEXTURE_2D, nome);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(passo / 4));
  for (const Bloco& b : blocos)
    glTexSubImage2D(GL_TEXTURE_2D, 0, b.onde.left, b.onde.top, b.onde.right - b.onde.left,
                    b.onde.bottom - b.onde.top, GL_RGBA, GL_UNSIGNED_BYTE, b.pixels);
  // Back to 0, meaning rows as wide as the upload; enviar_mips relies on that for its packed
  // levels.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  terminar_chamada();
  return erro_gl("glTexSubImage2D");
}

}  // namespace

Resultado<void> ConjuntoGpu::enviar_regioes(Textura& destino, const std::uint8_t* bgra, std::size_t passo,
                                            std::span<const Retangulo> regioes) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  const DescricaoTextura& d = destino.descricao();
  std::vector<Bloco> blocos;
  for (const Retangulo& r0 : regioes) {
    // Regions are clipped to the texture, and those left empty are dropped without an error.
    const Retangulo r{std::max(r0.left, 0), std::max(r0.top, 0), std::min(r0.right, std::int32_t(d.largura)),
                      std::min(r0.bottom, std::int32_t(d.altura))};
    if (r.right <= r.left || r.bottom <= r.top) continue;
    // The source offset uses the clipped corner, so pixels stay aligned with their place in the
    // texture. With passo 400, top 2 and left 3 it is 2*400 + 3*4 = 812 bytes.
    blocos.push_back({r, bgra + std::size_t(r.top) * passo + std::size_t(r.left) * 4});
  }
  return enviar_blocos(destino.nome_gl(), passo, blocos);
}

Resultado<void> ConjuntoGpu::enviar_em(Textura& destino, std::int32_t x, std::int32_t y, const std::uint8_t* bgra,
                                       std::size_t passo, std::uint32_t largura, std::uint32_t altura) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  const DescricaoTextura& d = destino.descricao();
  // Unlike enviar_regioes, a block reaching outside is refused, not clipped. The sums are done in
  // 64 bits so that a huge width cannot wrap around and pass the test.
  if (x < 0 || y < 0 || std::int64_t(x) + largura > d.largura || std::int64_t(y) + altura > d.altura)
    return falha("glTexSubImage2D: fora da textura");
  if (largura == 0 || altura == 0) return {};
  const Bloco b{{x, y, x + std::int32_t(largura), y + std::int32_t(altura)}, bgra};
  return enviar_blocos(destino.nome_gl(), passo, std::span(&b, 1));
}

Resultado<void> ConjuntoGpu::copiar(Textura& destino, const Textura& origem) {
  const auto& d = origem.descricao();
  return copiar_regiao(destino, 0, 0, origem, {0, 0, std::int32_t(d.largura), std::int32_t(d.altura)});
}

Resultado<void> ConjuntoGpu::copiar_regioes(Textura& destino, const Textura& origem,
                                            std::span<const Retangulo> regioes) {
  const auto& d = origem.descricao();
  const auto& dd = destino.descricao();
  const std::int32_t w = std::int32_t(std::min(d.largura, dd.largura)),
                     h = std::int32_t(std::min(d.altura, dd.altura));
  for (const Retangulo& r0 : regioes) {
    // Clipped to the area both textures share, since copiar_regiao checks no bounds itself.
    const Retangulo r{std::max(r0.left, 0), std::max(r0.top, 0), std::min(r0.right, w),
                      std::min(r0.bottom, h)};
    if (r.right <= r.left || r.bottom <= r.top) continue;
    // Each region locks the device and waits on its own. The first failure stops the loop, and the
    // regions before it stay copied.
    if (auto c = copiar_regiao(destino, r.left, r.top, origem, r); !c) return c;
  }
  return {};
}

Resultado<void> ConjuntoGpu::copiar_regiao(Textura& destino, std::int32_t x, std::int32_t y,
                                           const Textura& origem, Retangulo caixa) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  // An empty or inverted box counts as done. Apart from that the caller must keep both the box and
  // its destination inside the textures.
  const GLsizei w = caixa.right - caixa.left, h = caixa.bottom - caixa.top;
  if (w <= 0 || h <= 0) return {};
  if (estado_->menor >= 2) {
    glCopyImageSubData(origem.nome_gl(), GL_TEXTURE_2D, 0, caixa.left, caixa.top, 0, destino.nome_gl(),
                       GL_TEXTURE_2D, 0, x, y, 0, w, h, 1);
  } else {
    // GLES 3.0 has no direct image copy, so the textures are attached to a read and a draw
    // framebuffer and blitted. Equal sizes and GL_NEAREST keep the pixels exact.
    GLuint fb[2];
    glGenFramebuffers(2, fb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, origem.nome_gl(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destino.nome_gl(), 0);
    glBlitFramebuffer(caixa.left, caixa.top, caixa.right, caixa.bottom, x, y, x + w, y + h,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, fb);
  }
  terminar_chamada();
  return erro_gl("glCopyImageSubData");
}

Resultado<void> ConjuntoGpu::ler(const Textura& origem, Retangulo caixa, std::uint8_t* destino,
                                 std::size_t passo, std::uint32_t nivel) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  // Attaching the chosen level makes glReadPixels see that level alone; `caixa` is therefore in
  // that level's pixels. It is not clipped, so it must lie inside the level.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, origem.nome_gl(), GLint(nivel));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(passo / 4));
  // Reading into client memory blocks until the pixels are there, so no separate finish is needed.
  // RGBA order returns the stored bytes as they are, that is, as BGRA.
  glReadPixels(caixa.left, caixa.top, caixa.right - caixa.left, caixa.bottom - caixa.top, GL_RGBA,
               GL_UNSIGNED_BYTE, destino);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  return erro_gl("glReadPixels");
}

Programa::~Programa() {
  auto bruto = dispositivo_.lock();
  if (!bruto) return;
  auto e = std::static_pointer_cast<ConjuntoGpu::Estado>(bruto);
  Guarda g(e);
  if (!g.erro().empty()) return;
  glDeleteProgram(nome_);
  // GL ignores the name 0, which is what a program without a uniform block has here.
  glDeleteBuffers(1, &buffer_);
}

Resultado<std::shared_ptr<Programa>> ConjuntoGpu::criar_programa(std::string_view vertice,
                                                                 std::string_view fragmento,
                                                                 std::string_view bloco,
                                                                 std::span<const std::string_view> unidades) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  auto ligado = ligar_programa(vertice, fragmento);
  if (!ligado) return std::unexpected(ligado.error());
  const GLuint p = *ligado;
  // Copied into a std::string because GL needs a terminated name. A block that is missing or
  // optimised away is not an error: size and buffer stay 0, and draws then skip the constants.
  const GLuint indice = glGetUniformBlockIndex(p, std::string(bloco).c_str());
  GLint tamanho = 0;
  GLuint buffer = 0;
  if (indice != GL_INVALID_INDEX) {
    glGetActiveUniformBlockiv(p, indice, GL_UNIFORM_BLOCK_DATA_SIZE, &tamanho);
    glUniformBlockBinding(p, indice, 0);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, std::max(tamanho, 16), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
  }
  // Every sampler of the program reads unit 0.
  glUseProgram(p);
  GLint n = 0;
  glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &n);
  // Sampler units are stored in the program, which the share group shares, so setting them once
  // serves every thread. With `unidades` {"a", "b"}, "b" is found at index 1 and reads unit 2,
  // while a name not listed reads unit 0.
  for (GLint i = 0; i < n; ++i) {
    char nome[128];
    GLint tam = 0;
    GLenum tipo = 0;
    glGetActiveUniform(p, GLuint(i), sizeof nome, nullptr, &tam, &tipo, nome);
    if (tipo != GL_SAMPLER_2D) continue;
    const auto u = std::find(unidades.begin(), unidades.end(), std::string_view(nome));
    glUniform1i(glGetUniformLocation(p, nome), u == unidades.end() ? 0 : GLint(u - unidades.begin()) + 1);
  }
  glUseProgram(0);
  if (auto r = erro_gl("glLinkProgram"); !r) {
    glDeleteProgram(p);
    if (buffer) glDeleteBuffers(1, &buffer);
    return std::unexpected(r.error());
  }
  return std::shared_ptr<Programa>(
      new Programa(std::weak_ptr<void>(estado_), p, buffer, std::size_t(tamanho)));
}

void ConjuntoGpu::adiar_esperas_da_thread(bool sim) {
  ADIAR_ESPERAS = sim;
}

Cerca::~Cerca() {
  // Nothing to delete when the device is gone or the fence is empty or moved from.
  auto bruto = dispositivo_.lock();
  if (!bruto || !marca_) return;
  Guarda g(std::static_pointer_cast<ConjuntoGpu::Estado>(bruto));
  if (g.erro().empty()) glDeleteSync(static_cast<GLsync>(marca_));
}
Cerca::Cerca(Cerca&& o) noexcept
    : dispositivo_(std::move(o.dispositivo_)), marca_(std::exchange(o.marca_, nullptr)) {}
Cerca& Cerca::operator=(Cerca&& o) noexcept {
  // Swapping hands this object's old fence to `o`, whose destructor deletes it.
  std::swap(dispositivo_, o.dispositivo_);
  std::swap(marca_, o.marca_);
  return *this;
}

void ConjuntoGpu::esperar(Cerca& c) {
  if (!c.marca_) return;
  Guarda g(estado_);
  if (!g.erro().empty()) return;
  g.soltar();
  // The flags are 0 because desenhar_adiado already flushed the fence. The mark is kept, so a
  // second wait on it returns at once; an empty Cerca returned earlier still.
  glClientWaitSync(static_cast<GLsync>(c.marca_), 0, GL_TIMEOUT_IGNORED);
}

Resultado<Cerca> ConjuntoGpu::desenhar_adiado(Textura& alvo, const Desenho* desenhos, std::size_t quantos) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  submeter_desenhos(alvo, desenhos, quantos);
  GLsync cerca = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without the flush the fence could sit unsent in this context, and another thread waiting on it
  // might never see it signalled.
  glFlush();
  auto erro = erro_gl("glDrawArrays");
  // With no fence the draws are finished on the spot, and the empty Cerca tells esperar that
  // nothing is pending.
  if (!cerca) {
    glFinish();
    if (!erro) return std::unexpected(erro.error());
    return Cerca{};
  }
  // Wrapped before the error check so that the failure path deletes the fence too. That destructor
  // takes a second Guarda while `g` still holds the lock, which works only because the mutex is
  // recursive.
  Cerca c(std::weak_ptr<void>(estado_), cerca);
  if (!erro) return std::unexpected(erro.error());
  return c;
}

Resultado<void> ConjuntoGpu::desenhar(Textura& alvo, const Desenho* desenhos, std::size_t quantos) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  submeter_desenhos(alvo, desenhos, quantos);
  return esperar_fora(g, "glDrawArrays");
}

void ConjuntoGpu::submeter_desenhos(Textura& alvo, const Desenho* desenhos, std::size_t quantos) {
  // Made once under the device lock and shared by every context of the group.
  if (!estado_->amostrador) {
    glGenSamplers(1, &estado_->amostrador);
    const GLuint a = estado_->amostrador;
    // A bound sampler overrides the texture's own filters, but not its level limit. Textures with
    // a single level therefore still sample correctly, and the limit set by gerar_mips or
    // enviar_mips still holds.
    glSamplerParameteri(a, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(a, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(a, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(a, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(a, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  }
  GLuint fb = 0;
  // Made anew for each call, because the calling thread may differ every time and a framebuffer
  // belongs to one context.
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, alvo.nome_gl(), 0);
  glViewport(0, 0, GLsizei(alvo.descricao().largura), GLsizei(alvo.descricao().altura));
  for (GLuint u = 0; u < 3; ++u) glBindSampler(u, estado_->amostrador);
  // Alpha is blended apart from colour so that an opaque target stays opaque: a source alpha of
  // 0.5 over 1.0 gives 0.5 + 1.0 * 0.5 = 1.0.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  const Programa* usado = nullptr;
  for (std::size_t i = 0; i < quantos; ++i) {
    const Desenho& d = desenhos[i];
    if (!d.programa) continue;
    if (d.programa != usado) {
      glUseProgram(d.programa->nome_);
      usado = d.programa;
    }
    // The same buffer is refilled between draws; GL keeps command order, so earlier draws still
    // see their own values. The size is capped at the block's, and a shorter input leaves the
    // remaining bytes as they were.
    if (d.programa->buffer_ && d.constantes) {
      glBindBufferBase(GL_UNIFORM_BUFFER, 0, d.programa->buffer_);
      glBufferSubData(GL_UNIFORM_BUFFER, 0,
                      GLsizeiptr(std::min(d.tamanho_constantes, d.programa->tamanho_bloco_)), d.constantes);
    }
    // All three units are set for every draw, with 0 where there is no texture, so that none
    // inherits the previous draw's.
    for (std::size_t u = 0; u < 3; ++u) {
      const Textura* t = u == 0 ? d.textura : d.mais[u - 1];
      glActiveTexture(GLenum(GL_TEXTURE0 + u));
      glBindTexture(GL_TEXTURE_2D, t ? t->nome_gl() : 0);
    }
    glActiveTexture(GL_TEXTURE0);
    d.mistura ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (d.tesoura) {
      glEnable(GL_SCISSOR_TEST);
      // Row 0 of the texture is the image's top row, so the rectangle needs no vertical flip. An
      // inverted one is cut to size 0 and draws nothing, as GL rejects negative sizes.
      glScissor(d.tesoura->left, d.tesoura->top, std::max(d.tesoura->right - d.tesoura->left, 0),
                std::max(d.tesoura->bottom - d.tesoura->top, 0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glDrawArrays(d.faixa ? GL_TRIANGLE_STRIP : GL_TRIANGLES, 0, GLsizei(d.vertices));
  }
  // The context outlives this call, so the state is put back. A scissor left on would clip later
  // blits and conversions, neither of which turns it off, and a sampler left bound would override
  // the filters of the conversion's input.
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  // Runs over units 2, 1, 0, which leaves unit 0 active for the calls that bind textures without
  // choosing a unit.
  for (GLuint u = 3; u-- > 0;) {
    glActiveTexture(GL_TEXTURE0 + u);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(u, 0);
  }
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
}

Resultado<void> ConjuntoGpu::gerar_mips(Textura& t, std::uint32_t ultimo_nivel) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  glBindTexture(GL_TEXTURE_2D, t.nome_gl());
  // The driver fills only the levels up to the maximum, one pass each.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(std::min(ultimo_nivel, TODOS_OS_NIVEIS)));
  // With a limit of 0 only the sampling limit changes, and the old contents of the smaller levels
  // are left in place.
  if (ultimo_nivel > 0) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return erro_gl("glGenerateMipmap");
}

Resultado<void> ConjuntoGpu::enviar_mips(Textura& t, std::span<const std::uint8_t* const> niveis) {
  Guarda g(estado_);
  if (!g.erro().empty()) return falha(g.erro());
  const DescricaoTextura& d = t.descricao();
  const std::size_t n = std::min<std::size_t>(niveis.size(), TODOS_OS_NIVEIS);
  if (!d.mips && n > 0) return falha("glTexSubImage2D: textura sem mips");
  glBindTexture(GL_TEXTURE_2D, t.nome_gl());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  std::uint32_t w = d.largura, h = d.altura;
  GLint ultimo = 0;
  // Stops at the end of the chain even if more levels are given. An 8x2 texture takes 4x1, 2x1 and
  // 1x1; for a fourth, 8 >> 4 is 0 and it is ignored.
  for (std::size_t i = 0; i < n && (std::max(d.largura, d.altura) >> (i + 1)) > 0; ++i) {
    w = std::max(1u, w >> 1);
    h = std::max(1u, h >> 1);
    ultimo = GLint(i + 1);
    glTexSubImage2D(GL_TEXTURE_2D, ultimo, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, niveis[i]);
  }
  // Sampling stops at the last level written, so stale smaller levels are never read. An empty
  // `niveis` leaves level 0 alone.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, ultimo);
  glBindTexture(GL_TEXTURE_2D, 0);
  terminar_chamada();
  return erro_gl("glTexSubImage2D");
}

// The two-pass conversion: luma into a (W/4) x H RGBA target, chroma into a
// (W/4) x (H/2) one, four bytes per texel, read straight into the planes.
class ProcessadorGl final : public ProcessadorVideo {
public:
  ProcessadorGl(std::shared_ptr<ConjuntoGpu::Estado> e, DescricaoConteudo d) : e_(std::move(e)), d_(d) {}
  ~ProcessadorGl() override {
    Guarda g(e_);
    if (!g.erro().empty()) return;
    soltar_fbos();
    GLuint t[2] = {alvo_y_, alvo_uv_};
    glDeleteTextures(2, t);
  }
  const DescricaoConteudo& conteudo() const override { return d_; }

  // Must succeed once before converter, which draws into these targets. If it fails, the
  // destructor deletes whatever names were made.
  Resultado<void> preparar() {
    Guarda g(e_);
    if (!g.erro().empty()) return falha(g.erro());
    // Each texel carries four output bytes, so widths round up: 1920 gives 480 texels, and 1366
    // gives 342, or 1368 bytes a row. The chroma target has the same width, as its two-byte pairs
    // cover two pixels each.
    const GLsizei w4 = GLsizei((d_.largura_saida + 3) / 4);
    GLuint t[2];
    glGenTextures(2, t);
    alvo_y_ = t[0];
    alvo_uv_ = t[1];
    glBindTexture(GL_TEXTURE_2D, alvo_y_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w4, GLsizei(d_.altura_saida));
    glBindTexture(GL_TEXTURE_2D, alvo_uv_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w4, GLsizei((d_.altura_saida + 1) / 2));
    glBindTexture(GL_TEXTURE_2D, 0);
    return erro_gl("glTexStorage2D");
  }

  Resultado<void> converter(const Textura& entrada, Retangulo origem, Retangulo destino,
                            const PlanosNv12& saida) override {
    // Held until the planes are filled, so the shared programs' uniforms and this object's
    // framebuffers cannot change halfway through.
    Guarda g(e_);
    if (!g.erro().empty()) return falha(g.erro());
    // Framebuffers are not shared between contexts: kept per calling context.
    if (contexto_ != eglGetCurrentContext()) {
      // The previous framebuffers are dropped and a pair is built for the calling context. Using
      // the processor from one thread avoids rebuilding them.
      soltar_fbos();
      contexto_ = eglGetCurrentContext();
      glGenFramebuffers(2, fbo_);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, alvo_y_, 0);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_[1]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, alvo_uv_, 0);
    }
    const auto& de = entrada.descricao();
    const GLsizei w4 = GLsizei((d_.largura_saida + 3) / 4);
    const GLsizei h = GLsizei(d_.altura_saida), h2 = GLsizei((d_.altura_saida + 1) / 2);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, entrada.nome_gl());
    glDisable(GL_BLEND);
    const GLuint programas[2] = {e_->programa_y, e_->programa_uv};
    // Whole even-sized blocks inside the texture: the unscaled fetches apply.
    const bool exato = origem.right - origem.left == destino.right - destino.left &&
                       origem.bottom - origem.top == destino.bottom - destino.top && destino.left == 0 &&
                       destino.top == 0 && std::uint32_t(destino.right) == d_.largura_saida &&
                       std::uint32_t(destino.bottom) == d_.altura_saida && d_.largura_saida % 4 == 0 &&
                       d_.altura_saida % 2 == 0;
    // The programs are shared by every processor of the device, so all uniforms are set again on
    // each call. The first pass writes luma at full height, the second chroma at half height.
    for (int i = 0; i < 2; ++i) {
      glUseProgram(programas[i]);
      glUniform1i(glGetUniformLocation(programas[i], "textura"), 0);
      glUniform4f(glGetUniformLocation(programas[i], "origem"), float(origem.left), float(origem.top),
                  float(origem.right - origem.left), float(origem.bottom - origem.top));
      glUniform4f(glGetUniformLocation(programas[i], "destino"), float(destino.left), float(destino.top),
                  float(destino.right - destino.left), float(destino.bottom - destino.top));
      glUniform2f(glGetUniformLocation(programas[i], "tamanho"), float(de.largura), float(de.altura));
      glUniform1i(glGetUniformLocation(programas[i], "exato"), exato);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo_[i]);
      glViewport(0, 0, w4, i == 0 ? h : h2);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (auto r = erro_gl("glDrawArrays"); !r) return r;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
    // Row lengths are in four-byte texels, so each plane's stride must be a multiple of 4 and hold
    // the rounded-up width. The read waits for the pass that filled the target, hence no finish
    // here.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(saida.passo_y / 4));
    glReadPixels(0, 0, w4, h, GL_RGBA, GL_UNSIGNED_BYTE, saida.y);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[1]);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(saida.passo_uv / 4));
    glReadPixels(0, 0, w4, h2, GL_RGBA, GL_UNSIGNED_BYTE, saida.uv);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    return erro_gl("glReadPixels");
  }

private:
  // Needs a Guarda in place. Framebuffer names mean something only in the context that made them;
  // deleting them from another could hit unrelated framebuffers with the same numbers.
  void soltar_fbos() {
    if (contexto_ == EGL_NO_CONTEXT) return;
    if (contexto_ == eglGetCurrentContext()) glDeleteFramebuffers(2, fbo_);
    // A framebuffer of another thread's context dies with that context.
    contexto_ = EGL_NO_CONTEXT;
  }
  std::shared_ptr<ConjuntoGpu::Estado> e_;
  DescricaoConteudo d_;
  GLuint alvo_y_ = 0, alvo_uv_ = 0;
  // The context that owns `fbo_`, or EGL_NO_CONTEXT when there are none.
  EGLContext contexto_ = EGL_NO_CONTEXT;
  GLuint fbo_[2] = {0, 0};
};

Resultado<std::unique_ptr<ProcessadorVideo>> ConjuntoGpu::criar_processador_video(
    const DescricaoConteudo& d) {
  if (!suporta_video_) return falha("CreateVideoProcessorEnumerator: no GLES conversion on this device");
  // An output side below 2 cannot hold a full 2x2 chroma block. The input size is only checked and
  // recorded here; converter takes the real one from the texture it is given.
  if (d.largura_saida < 2 || d.altura_saida < 2 || d.largura_entrada == 0 || d.altura_entrada == 0)
    return falha(fmt::format("CreateVideoProcessor: {}×{}", d.largura_saida, d.altura_saida));
  auto p = std::make_unique<ProcessadorGl>(estado_, d);
  if (auto r = p->preparar(); !r)
    return std::unexpected(std::move(r.error()).contexto("CreateVideoProcessor"));
  return std::unique_ptr<ProcessadorVideo>(std::move(p));
}

Resultado<std::unique_ptr<ProcessadorVideo>> processador_gl(ConjuntoGpu& gpu, const DescricaoConteudo& d) {
  return gpu.criar_processador_video(d);
}

}  // namespace nodi::plataforma::gpu
