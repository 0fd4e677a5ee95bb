// Webcams over V4L2: memory-mapped streaming, MJPEG decoded by libjpeg-turbo
// and YUYV converted by libswscale into BGRA.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "plataforma/webcam.h"
#include "plataforma/tempo.h"

namespace nodi::plataforma {

namespace {

// Shared by the three nested enumeration loops, so formats, sizes and rates together stay within
// one limit.
constexpr std::size_t MAXIMO_TIPOS = 256;
// The count asked of the driver, which may grant another; saida_rgb32 maps as many as it gets.
constexpr unsigned BUFFERS = 4;
// Bounds the wait in ler, so its caller gets control back about ten times a second while no frame
// arrives.
constexpr int ESPERA_QUADRO_MS = 100;

// Repeats a call that a signal interrupted. On other errors errno is left as the driver set it,
// and callers such as ler branch on it.
int xioctl(int fd, unsigned long pedido, void* arg) {
  int r;
  do r = ::ioctl(fd, pedido, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// Reads errno, so it must come straight after the failed call, before anything else can overwrite
// it.
std::unexpected<Erro> falha_ioctl(const char* nome) {
  return falha(Erro(erro_os(errno)).contexto(nome));
}

// The number N of "videoN", or nothing.
std::optional<int> numero_video(const std::string& nome) {
  // The bare word "video" would otherwise come out as 0. "video12" builds 1, then 1 * 10 + 2 = 12;
  // one non-digit refuses the whole name.
  if (!nome.starts_with("video") || nome.size() == 5) return std::nullopt;
  int n = 0;
  for (char c : nome.substr(5)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

bool formato_suportado(std::uint32_t fourcc) {
  return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_YUYV;
}

// Exactly one of the two handles is set once criar succeeds, and converter picks its path by
// testing jpeg. The destructor also frees a half-built object when criar fails.
struct ConversorBgra::Interno {
  std::uint32_t fourcc = 0, largura = 0, altura = 0;
  tjhandle jpeg = nullptr;
  SwsContext* sws = nullptr;
  ~Interno() {
    if (jpeg) tjDestroy(jpeg);
    if (sws) sws_freeContext(sws);
  }
};

ConversorBgra::ConversorBgra(std::unique_ptr<Interno> i) : i_(std::move(i)) {}
ConversorBgra::ConversorBgra(ConversorBgra&&) noexcept = default;
ConversorBgra& ConversorBgra::operator=(ConversorBgra&&) noexcept = default;
// The move operations and the destructor are defaulted here because deleting through unique_ptr
// needs the complete Interno. A moved-from converter holds null and must not be asked to convert.
ConversorBgra::~ConversorBgra() = default;

Resultado<ConversorBgra> ConversorBgra::criar(std::uint32_t fourcc, std::uint32_t largura, std::uint32_t altura) {
  // Refusing a zero height here is what lets converter compute altura - 1 without wrapping around.
  if (!formato_suportado(fourcc) || largura == 0 || altura == 0) return falha("unsupported webcam format");
  auto i = std::make_unique<Interno>();
  i->fourcc = fourcc;
  i->largura = largura;
  i->altura = altura;
  if (fourcc == V4L2_PIX_FMT_MJPEG) {
    i->jpeg = tjInitDecompress();
    if (!i->jpeg) return falha("tjInitDecompress");
  } else {
    // Source and destination have the same size, so only the pixel layout changes and no scaling
    // takes place.
    i->sws = sws_getContext(int(largura), int(altura), AV_PIX_FMT_YUYV422, int(largura), int(altura), AV_PIX_FMT_BGRA,
                            SWS_POINT, nullptr, nullptr, nullptr);
    if (!i->sws) return falha("sws_getContext");
  }
  return ConversorBgra(std::move(i));
}

// The caller provides bgra with room for passo_destino * altura bytes. passo_origem matters to
// YUYV only, since a JPEG carries no row stride.
Resultado<> ConversorBgra::converter(const std::uint8_t* origem, std::size_t bytes, std::uint32_t passo_origem,
                                     std::uint8_t* bgra, std::uint32_t passo_destino) {
  auto& i = *i_;
  if (i.jpeg) {
    // The width and height limit what is written: TurboJPEG picks a scale that fits inside them or
    // fails.
    if (tjDecompress2(i.jpeg, origem, static_cast<unsigned long>(bytes), bgra, int(i.largura), int(passo_destino),
                      int(i.altura), TJPF_BGRX, TJFLAG_FASTDCT) != 0)
      return falha(std::string("tjDecompress2: ") + tjGetErrorStr2(i.jpeg));
    return {};
  }
  // The last row needs no padding after it. At 640x480 with a stride of 1344 the minimum is 1344 *
  // 479 + 1280 = 645056 bytes, not 645120.
  if (passo_origem < i.largura * 2 || bytes < std::size_t(passo_origem) * (i.altura - 1) + i.largura * 2)
    return falha("short webcam frame");
  const std::uint8_t* planos[1] = {origem};
  const int passos[1] = {int(passo_origem)};
  std::uint8_t* destinos[1] = {bgra};
  const int passos_destino[1] = {int(passo_destino)};
  sws_scale(i.sws, planos, passos, 0, int(i.altura), destinos, passos_destino);
  return {};
}

namespace {

// Owns the descriptor, the mapped buffers and the converter. The order is tipos_nativos, then
// definir_tipo with an index into that list, then saida_rgb32, which starts the stream, then ler
// repeatedly; desligar ends it and the object can't be reopened.
class FonteV4l2 final : public FonteVideo {
public:
  explicit FonteV4l2(int fd) : fd_(fd) {}
  ~FonteV4l2() override { desligar(); }

  // Walks formats, then frame sizes, then intervals, each until the driver refuses the next index.
  // It rebuilds the list, so indices from an earlier call may no longer match.
  std::vector<TipoNativo> tipos_nativos() override {
    tipos_.clear();
    intervalos_.clear();
    for (std::uint32_t f = 0; tipos_.size() < MAXIMO_TIPOS; ++f) {
      v4l2_fmtdesc d{};
      d.index = f;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (xioctl(fd_, VIDIOC_ENUM_FMT, &d) < 0) break;
      if (!formato_suportado(d.pixelformat)) continue;
      for (std::uint32_t s = 0; tipos_.size() < MAXIMO_TIPOS; ++s) {
        v4l2_frmsizeenum t{};
        t.index = s;
        t.pixel_format = d.pixelformat;
        if (xioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &t) < 0) break;
        std::uint32_t w = 0, h = 0;
        if (t.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          w = t.discrete.width;
          h = t.discrete.height;
        } else {
          // A stepwise or continuous range is represented by its largest size alone, and the break
          // below ends the walk because such a range has a single entry.
          w = t.stepwise.max_width;
          h = t.stepwise.max_height;
        }
        intervalos(d.pixelformat, w, h);
        if (t.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      }
    }
    return tipos_;
  }

  // Before tipos_nativos has run the list is empty and any index is refused. The driver may adjust
  // the size it is given, which is why saida_rgb32 reads the format back instead of using this
  // entry.
  Resultado<> definir_tipo(std::size_t indice) override {
    if (indice >= tipos_.size()) return falha("no such webcam type");
    const auto& t = tipos_[indice];
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = t.largura;
    f.fmt.pix.height = t.altura;
    f.fmt.pix.pixelformat = t.fourcc;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &f) < 0) return falha_ioctl("VIDIOC_S_FMT");
    // Types listed without a rate have no interval here, and the driver then keeps its own.
    if (auto q = intervalos_[indice]) {
      v4l2_streamparm p{};
      p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      p.parm.capture.timeperframe = *q;
      if (xioctl(fd_, VIDIOC_S_PARM, &p) < 0) return falha_ioctl("VIDIOC_S_PARM");
    }
    return {};
  }

  Resultado<TipoAtual> saida_rgb32() override {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_FMT, &f) < 0) return falha_ioctl("VIDIOC_G_FMT");
    // The device may still be set to a format that has no converter. YUYV is requested at the
    // current size and the answer is checked again, because VIDIOC_S_FMT can succeed with a
    // different format.
    if (!formato_suportado(f.fmt.pix.pixelformat)) {
      f.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
      if (xioctl(fd_, VIDIOC_S_FMT, &f) < 0) return falha_ioctl("VIDIOC_S_FMT");
      if (!formato_suportado(f.fmt.pix.pixelformat)) return falha("unsupported webcam format");
    }
    largura_ = f.fmt.pix.width;
    altura_ = f.fmt.pix.height;
    // For YUYV a stride below two bytes per pixel is raised: at width 640 a reported 0 becomes
    // 1280, while 1344 is kept. MJPEG gets no floor, as its path ignores the stride.
    passo_origem_ = std::max(f.fmt.pix.bytesperline, f.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV ? largura_ * 2 : 0u);
    auto c = ConversorBgra::criar(f.fmt.pix.pixelformat, largura_, altura_);
    if (!c) return std::unexpected(c.error());
    conversor_.emplace(std::move(*c));
    bgra_.assign(std::size_t(largura_) * altura_ * 4, 0);

    TipoAtual atual;
    atual.largura = largura_;
    atual.altura = altura_;
    atual.passo = std::int32_t(largura_ * 4);
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_G_PARM, &p) == 0 && (p.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) &&
        p.parm.capture.timeperframe.numerator) {
      // The driver gives seconds per frame, so the fraction is turned over: 1/30 becomes 30 over
      // 1. Without a usable interval the defaults of TipoAtual stay.
      atual.fps_num = p.parm.capture.timeperframe.denominator;
      atual.fps_den = p.parm.capture.timeperframe.numerator;
    }

    v4l2_requestbuffers r{};
    r.count = BUFFERS;
    r.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &r) < 0) return falha_ioctl("VIDIOC_REQBUFS");
    // Each buffer is mapped and then queued, so the driver has somewhere to write before streaming
    // starts. On a failure midway, the mappings already recorded are released by desligar.
    for (std::uint32_t k = 0; k < r.count; ++k) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = k;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) return falha_ioctl("VIDIOC_QUERYBUF");
      void* m = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (m == MAP_FAILED) return falha(Erro(erro_os(errno)).contexto("mmap"));
      mapas_.push_back({m, b.length});
      if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) return falha_ioctl("VIDIOC_QBUF");
    }
    v4l2_buf_type tipo = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &tipo) < 0) return falha_ioctl("VIDIOC_STREAMON");
    // Set only after the stream has really started: ler refuses to run without it, and desligar
    // uses it to decide whether to stop the stream.
    transmitindo_ = true;
    return atual;
  }

  std::optional<std::int32_t> rotacao_montagem() override {
    v4l2_control c{};
    c.id = V4L2_CID_CAMERA_SENSOR_ROTATION;
    // A camera without this control gives no value, which differs from a reported rotation of 0.
    if (xioctl(fd_, VIDIOC_G_CTRL, &c) < 0) return std::nullopt;
    return c.value;
  }

  // Waits for one frame, converts it into bgra_ and hands the driver its buffer back. A timeout,
  // an interrupted wait or a damaged frame returns the reading untouched; a lost device gives
  // Parou, and other failures are errors.
  Resultado<LeituraVideo> ler() override {
    LeituraVideo l;
    if (fd_ < 0 || !transmitindo_) return falha("webcam closed");
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, ESPERA_QUADRO_MS);
    if (n < 0 && errno != EINTR) return falha(Erro(erro_os(errno)).contexto("poll"));
    if (n <= 0) return l;
    if (p.revents & (POLLERR | POLLHUP)) {
      l.tipo = LeituraVideo::Tipo::Parou;
      return l;
    }
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &b) < 0) {
      // The descriptor is non-blocking, so a wake-up without a finished buffer ends here instead
      // of hanging.
      if (errno == EAGAIN) return l;
      if (errno == ENODEV || errno == EIO) {
        l.tipo = LeituraVideo::Tipo::Parou;
        return l;
      }
      return falha_ioctl("VIDIOC_DQBUF");
    }
    // The driver's stamp is used only if it is on the monotonic clock, otherwise the time of
    // reading stands in. In units of 100 ns, 2 s and 500 us become 20,000,000 + 5,000 =
    // 20,005,000.
    const bool monotonico = (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    const auto instante = monotonico ? std::int64_t(b.timestamp.tv_sec) * 10'000'000 + b.timestamp.tv_usec * 10
                                     : plataforma::agora_monotonico_100ns();
    bool bom = !(b.flags & V4L2_BUF_FLAG_ERROR) && b.index < mapas_.size();
    // bytesused comes from the driver, so it is cut to the mapped length before the converter
    // reads that far.
    if (bom)
      bom = conversor_
                ->converter(static_cast<const std::uint8_t*>(mapas_[b.index].first),
                            std::min<std::size_t>(b.bytesused, mapas_[b.index].second), passo_origem_, bgra_.data(),
                            largura_ * 4)
                .has_value();
    // Requeued even when the frame was bad, or the driver would run out of buffers after a few
    // damaged frames. This can happen before the caller looks at the picture because the pixels
    // are already in bgra_.
    if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) {
      if (errno == ENODEV || errno == EIO) {
        l.tipo = LeituraVideo::Tipo::Parou;
        return l;
      }
      return falha_ioctl("VIDIOC_QBUF");
    }
    if (!bom) return l;  // a damaged frame is skipped
    l.tipo = LeituraVideo::Tipo::Amostra;
    l.amostra.instante_100ns = instante;
    // Points into bgra_, so the pixels last only until the next ler overwrites them or this object
    // goes away.
    l.amostra.bgra = bgra_.data();
    l.amostra.passo = std::int32_t(largura_ * 4);
    l.amostra.buffer = fmt::format("buffer 2D, passo {}", passo_origem_);
    return l;
  }

  // Stops the stream, unmaps, then closes. The descriptor set to -1 makes a second call harmless,
  // which the destructor relies on after an explicit call.
  void desligar() override {
    if (fd_ < 0) return;
    if (transmitindo_) {
      v4l2_buf_type tipo = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &tipo);
      transmitindo_ = false;
    }
    for (auto [m, n] : mapas_) ::munmap(m, n);
    mapas_.clear();
    ::close(fd_);
    fd_ = -1;
  }

private:
  // Adds one entry per frame interval of this size, to tipos_ and intervalos_ together, so that
  // the same index means the same type in both.
  void intervalos(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) {
    bool algum = false;
    for (std::uint32_t k = 0; tipos_.size() < MAXIMO_TIPOS; ++k) {
      v4l2_frmivalenum v{};
      v.index = k;
      v.pixel_format = fourcc;
      v.width = w;
      v.height = h;
      if (xioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &v) < 0) break;
      // A range counts as its fastest rate.
      const v4l2_fract q = v.type == V4L2_FRMIVAL_TYPE_DISCRETE ? v.discrete : v.stepwise.min;
      if (q.numerator == 0) continue;
      // The rate is the interval turned over: 1/30 s gives 30.0 and 1001/30000 s gives about
      // 29.97. The zero numerators skipped above would divide by zero.
      tipos_.push_back({w, h, double(q.denominator) / q.numerator, fourcc});
      intervalos_.push_back(q);
      algum = true;
      if (v.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    // A size for which no interval was usable is still offered, without a rate.
    if (!algum && tipos_.size() < MAXIMO_TIPOS) {
      tipos_.push_back({w, h, std::nullopt, fourcc});
      intervalos_.push_back(std::nullopt);
    }
  }

  int fd_ = -1;
  bool transmitindo_ = false;
  std::vector<TipoNativo> tipos_;
  std::vector<std::optional<v4l2_fract>> intervalos_;
  std::vector<std::pair<void*, std::size_t>> mapas_;
  std::optional<ConversorBgra> conversor_;
  std::vector<std::uint8_t> bgra_;
  std::uint32_t largura_ = 0, altura_ = 0, passo_origem_ = 0;
};

class ProvedorV4l2 final : public ProvedorVideo {
public:
  Resultado<std::vector<DispositivoVideo>> enumerar() override {
    namespace fs = std::filesystem;
    // Keyed by number, so video2 is listed before video10; sorting the paths as text would reverse
    // them.
    std::map<int, std::string> nos;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev", ec))
      if (auto n = numero_video(e.path().filename().string())) nos[*n] = e.path().string();
    // Stable names for the same nodes, when udev made them.
    std::map<std::string, std::string> por_id;
    for (const auto& e : fs::directory_iterator("/dev/v4l/by-id", ec)) {
      auto alvo = fs::canonical(e.path(), ec);
      if (ec) continue;
      // Several links can lead to one node. Keeping the smallest path makes the choice independent
      // of directory order, so the device keeps the same link between calls.
      auto& atual = por_id[alvo.string()];
      if (atual.empty() || e.path().string() < atual) atual = e.path().string();
    }
    std::vector<DispositivoVideo> lista;
    for (const auto& [n, caminho] : nos) {
      int fd = ::open(caminho.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      v4l2_capability cap{};
      const bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
      ::close(fd);
      if (!ok) continue;
      // When the driver fills device_caps it describes this node, whereas capabilities covers the
      // whole device and would let sibling nodes through.
      const auto caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      // Metadata and output nodes of the same camera are left out.
      if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
      DispositivoVideo d;
      auto id = por_id.find(caminho);
      d.link = id != por_id.end() ? id->second : caminho;
      // The length is bounded by the array, so a name that fills it without a terminator is not
      // read past its end.
      d.nome = std::string(reinterpret_cast<const char*>(cap.card),
                           strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
      lista.push_back(std::move(d));
    }
    return lista;
  }

  Resultado<std::unique_ptr<FonteVideo>> abrir(const DispositivoVideo& d) override {
    // Only a device of the list is opened, whatever the caller hands in.
    auto lista = enumerar();
    if (!lista || std::none_of(lista->begin(), lista->end(), [&](const auto& x) { return x.link == d.link; }))
      return falha(erro_os(ENODEV));
    // Non-blocking mode is what makes VIDIOC_DQBUF return EAGAIN in ler. The descriptor then
    // belongs to FonteV4l2, which closes it.
    int fd = ::open(d.link.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return falha(erro_os(errno));
    return std::unique_ptr<FonteVideo>(std::make_unique<FonteV4l2>(fd));
  }
};

}  // namespace

std::shared_ptr<ProvedorVideo> provedor_video() {
  static auto p = std::make_shared<ProvedorV4l2>();
  return p;
}

}  // namespace nodi::plataforma
