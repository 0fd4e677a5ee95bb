// The media writer over libavformat and libavcodec (libx264, FFmpeg's AAC).
#include "base/arquivos.h"
#include "plataforma/codec.h"
#include "plataforma/nv12.h"
#include "plataforma/sonda_video.h"
#include "plataforma/vui_h264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace nodi::plataforma::midia {

namespace {

using gpu::Retangulo;

// The recording preset: real time at 1080p60 on a few cores.
constexpr const char* PRESET_X264 = "superfast";
// Slices of one frame on parallel threads, no lookahead: every frame comes
// out of the encoder before the next goes in. Frame threads held one frame
// per thread, so on a screen that changes once a second the file lagged
// seconds behind (all of it lost to a kill), each thread's first frame
// stalled the start, and every held frame cost memory. Without adaptive
// quantisation screen text keeps more detail at the same bit rate and each
// frame costs less. At the recording's bit rate the loop filter found little
// to smooth: without it SSIM stayed the same on a screencast and on full
// motion, for 5 % less CPU per frame. A floor of 20 on the quantiser: on a
// screen that barely changes the mean-rate control spent its budget on ever
// finer copies of still text, a fifth of the CPU for SSIM 0.9995 against
// 0.99999; full motion never gets that fine (bench/captura/
// comparar_codificador.sh). The 8x8 transform stays: without it the stream
// is no longer High profile. Weighted prediction serves fades, which a
// screen hardly has: without its per-frame analysis SSIM stayed the same on
// both clips. Whole-pixel motion search: screen content moves by whole
// pixels, and without sub-pixel search x264 keeps no half-pixel planes of
// its reference frames (17 MiB at 1080p) nor filters them every frame;
// over 300 frames SSIM stayed 0.99949 on the screencast and went from
// 0.99489 to 0.99463 on full motion, for 10-16 % less CPU per frame.
constexpr const char* PARAMETROS_X264 =
    "sliced-threads=1:rc-lookahead=0:sync-lookahead=0:aq-mode=0:no-deblock=1:qpmin=20:weightp=0:subme=0";
// An export: three frame threads, no B-frames, no lookahead. At the
// export's mean bit rate, 2 s of 1080p60 full motion came out at SSIM 0.9938
// with slices against 0.9916 with the recording's set-up, 0.9943 with frame
// threads. Slices of each frame on every core kept the export's thread
// waiting for every frame: 23 ms a frame of a 1080p edit on a shared 8-core
// machine, against 4 ms with three frame threads. B-frames and a lookahead
// of 3 gave the full 1080p60 edit SSIM 0.9910 against 0.9907 without (the
// recording's set-up 0.9899), but their frame-type decisions run on the
// export's encoding thread and each frame of lookahead holds a picture:
// without them the edit went from 64 to 74-77 frames a second on a calm
// 8-core machine and its peak from 405 to 362 MB. Each frame thread holds
// frames of its own, about 20 MB at 1080p; two were as fast on a calm
// machine (340 MB), a third keeps the encoder off the critical path while
// the drawing, the rasterizer and the decoding want the other cores.
constexpr const char* PRESET_X264_EXPORTACAO = "veryfast";
constexpr int THREADS_X264_EXPORTACAO = 3;
constexpr const char* PARAMETROS_X264_EXPORTACAO = "rc-lookahead=0:sync-lookahead=0";
// A fragment at least every half second, so a killed recording keeps all
// but its last half second or so.
constexpr const char* DURACAO_FRAGMENTO_US = "500000";
// Unused input frames kept for reuse, per format.
constexpr std::size_t MAX_QUADROS_LIVRES = 8;
constexpr AVRational BASE_100NS{1, 10'000'000};
// The video track's clock in the file. A sample's duration is a 32-bit
// field: at 100 ns a screen kept still for more than 214.7 s could not be
// written and every later frame collapsed onto one instant. 10 us divides
// our 100-ns times exactly on reading back and covers gaps of almost six
// hours.
constexpr std::int64_t ESCALA_FAIXA_VIDEO = 100'000;
constexpr std::int64_t TIQUES_FAIXA_VIDEO = 10'000'000 / ESCALA_FAIXA_VIDEO;
// An export's frames are evenly spaced: its clock counts whole frames
// (fps x 1000 a second, so 1/30 s is 1000 units, not 3333 or 3334 of the
// recording's clock), and readers call it constant-rate.
constexpr std::int64_t UNIDADES_QUADRO_EXPORTACAO = 1000;

std::string texto_av(int codigo) {
  // Errors that carry an errno read as the system words them.
  if (codigo < 0 && AVUNERROR(codigo) > 0 && AVUNERROR(codigo) < 4096) return erro_os(AVUNERROR(codigo));
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(codigo, b, sizeof b);
  return fmt::format("{} (av error {})", b, codigo);
}

std::unexpected<Erro> falha_av(std::string_view contexto, std::string_view chamada, int codigo) {
  return falha(Erro(texto_av(codigo)).contexto(std::string(chamada)).contexto(std::string(contexto)));
}

// A new frame of the format and size, its contents undefined.
Resultado<AVFrame*> alocar_quadro(AVPixelFormat formato, int w, int h) {
  AVFrame* f = av_frame_alloc();
  if (!f) return falha("av_frame_alloc");
  f->format = formato;
  f->width = w;
  f->height = h;
  if (int r = av_frame_get_buffer(f, 64); r < 0) {
    av_frame_free(&f);
    return falha(Erro(texto_av(r)).contexto("av_frame_get_buffer"));
  }
  return f;
}

// Writes every byte of the frame once: a fresh frame's first writes fault
// its pages in, which took a loaded machine hundreds of milliseconds on the
// first frames of a recording.
void tocar(AVFrame* f) {
  for (AVBufferRef* b : f->buf)
    if (b) std::memset(b->data, 0, b->size);
}

// A small reuse list of frames of one format. `livre` answers a new
// reference, which the caller frees.
struct Quadros {
  AVPixelFormat formato = AV_PIX_FMT_NONE;
  int largura = 0, altura = 0;
  std::vector<AVFrame*> itens;
  ~Quadros() {
    for (AVFrame* f : itens) av_frame_free(&f);
  }
  Resultado<AVFrame*> livre() {
    for (AVFrame* f : itens)
      if (av_frame_is_writable(f)) return av_frame_clone(f);
    auto q = alocar_quadro(formato, largura, altura);
    if (!q) return q;
    AVFrame* f = *q;
    if (itens.size() >= MAX_QUADROS_LIVRES) return f;
    itens.push_back(f);
    return av_frame_clone(f);
  }
  // Allocates and touches `n` frames now, not on a recording's first frames.
  void preparar(int n) {
    std::vector<AVFrame*> f;
    for (int i = 0; i < n; ++i)
      if (auto q = livre()) f.push_back(*q);
    for (AVFrame* q : f) {
      tocar(q);
      av_frame_free(&q);
    }
  }
};

// x264 declares its time base as the stream's frame rate (10,000,000 a
// second for a recording): a reader without a container, or after a remux
// to a transport stream, took that as the rate. The header says the
// nominal rate instead; a recording's is variable, its fixed-rate flag off.
void declarar_ritmo(AVCodecContext* c, std::uint32_t fps, bool fixo) {
  if (!c->extradata || c->extradata_size <= 0) return;
  const auto novo = com_ritmo_vui({c->extradata, std::size_t(c->extradata_size)}, fps, fixo);
  auto* d = static_cast<std::uint8_t*>(av_mallocz(novo.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!d) return;
  std::memcpy(d, novo.data(), novo.size());
  av_free(c->extradata);
  c->extradata = d;
  c->extradata_size = int(novo.size());
}

}  // namespace

void iniciar_midia() {
  static std::once_flag uma;
  std::call_once(uma, [] { av_log_set_level(AV_LOG_ERROR); });
}

// ---- QuadroVideo

struct QuadroVideo::Interno {
  AVFrame* f = nullptr;
  ~Interno() { av_frame_free(&f); }
};

QuadroVideo::QuadroVideo() = default;
QuadroVideo::QuadroVideo(Interno* i) : i_(i) {}
QuadroVideo::~QuadroVideo() {
  delete i_;
}
QuadroVideo::QuadroVideo(const QuadroVideo& o) {
  if (o.i_) {
    i_ = new Interno;
    i_->f = av_frame_clone(o.i_->f);
  }
}
QuadroVideo& QuadroVideo::operator=(const QuadroVideo& o) {
  if (this != &o) {
    QuadroVideo c(o);
    std::swap(i_, c.i_);
  }
  return *this;
}
QuadroVideo::QuadroVideo(QuadroVideo&& o) noexcept : i_(std::exchange(o.i_, nullptr)) {}
QuadroVideo& QuadroVideo::operator=(QuadroVideo&& o) noexcept {
  std::swap(i_, o.i_);
  return *this;
}
bool QuadroVideo::vazio() const {
  return !i_ || !i_->f;
}
std::uint8_t* QuadroVideo::plano(int i) const {
  return vazio() ? nullptr : i_->f->data[i];
}
std::size_t QuadroVideo::passo(int i) const {
  return vazio() ? 0 : std::size_t(i_->f->linesize[i]);
}

// ---- EscritorMidia

namespace {

void pintar_preto(AVFrame* f) {
  std::memset(f->data[0], 16, std::size_t(f->linesize[0]) * std::size_t(f->height));
  std::memset(f->data[1], 128, std::size_t(f->linesize[1]) * std::size_t((f->height + 1) / 2));
}

}  // namespace

struct EscritorMidia::Estado {
  FormatoVideo video;
  std::optional<FormatoAudio> audio;
  AVFormatContext* formato = nullptr;
  AVCodecContext* cv = nullptr;
  AVCodecContext* ca = nullptr;
  AVStream* sv = nullptr;
  AVStream* sa = nullptr;
  bool converter = false;  // BGRA input, made NV12 here
  AVPacket* pacote = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::int64_t pts_fifo = 0;  // in samples, of the fifo's first sample
  bool fifo_iniciado = false;
  Quadros entrada;
  // BGRA input: the converted picture, kept so a frame that changed in part
  // is converted only there (the encoder copies what it is given).
  AVFrame* convertido = nullptr;
  bool cabecalho = false;
  bool fragmentado = false;
  bool primeiro_quadro = true;  // goes in as an IDR frame
  std::int64_t ultimo_pts_video = std::numeric_limits<std::int64_t>::min();
  // Each video packet waits here for the next, whose time gives its
  // duration; a flush gives the last one's.
  AVPacket* retido = nullptr;
  bool tem_retido = false;
  // NV12 input: a reference of the last frame sent, the picture a flush
  // repeats (a converting writer keeps it in `convertido`).
  AVFrame* ultimo_nv12 = nullptr;
  std::int64_t fim_descarregado = -1;
  std::string caminho;
  // The encoder's and the track's clock: 100 ns (times rounded to the
  // track's 10 us) for a recording, whole frames for an export.
  AVRational base = BASE_100NS;
  std::int64_t passo = TIQUES_FAIXA_VIDEO;  // the least step between two frames, in `base`
  std::int64_t fim_video = 0;               // in `base`: the end of the last frame written

  // x264 makes its pictures on its first encodes, and their pages fault in
  // then: at 1080p the first two frames of a recording took 20 and 45 ms,
  // long enough for the capture's queue to give frames away. Two black
  // frames encoded and thrown away here do that now; the first real frame
  // is an IDR, so nothing refers to them.
  Resultado<void> aquecer_codificador() {
    auto q = alocar_quadro(AV_PIX_FMT_NV12, cv->width, cv->height);
    if (!q) return std::unexpected(q.error());
    AVFrame* f = *q;
    pintar_preto(f);
    int r = 0;
    for (std::int64_t pts = -2; pts < 0 && r >= 0; ++pts) {
      f->pts = pts;
      r = avcodec_send_frame(cv, f);
      while (r >= 0 && avcodec_receive_packet(cv, pacote) >= 0) av_packet_unref(pacote);
    }
    av_frame_free(&f);
    if (r < 0) return falha(Erro(texto_av(r)).contexto("avcodec_send_frame"));
    return {};
  }

  ~Estado() {
    av_frame_free(&convertido);
    av_frame_free(&ultimo_nv12);
    av_packet_free(&retido);
    avcodec_free_context(&cv);
    avcodec_free_context(&ca);
    av_packet_free(&pacote);
    if (fifo) av_audio_fifo_free(fifo);
    if (formato) {
      if (formato->pb) avio_closep(&formato->pb);
      avformat_free_context(formato);
    }
  }

  // The kept picture, writable: a copy when the encoder still holds it.
  Resultado<AVFrame*> convertido_gravavel() {
    if (!convertido) return falha("no converted picture");
    if (int r = av_frame_make_writable(convertido); r < 0)
      return falha(Erro(texto_av(r)).contexto("av_frame_make_writable"));
    return convertido;
  }

  std::int64_t na_faixa(std::int64_t tempo_100ns) const {
    if (tempo_100ns < 0) return tempo_100ns;
    if (base.den != BASE_100NS.den) return av_rescale_q(tempo_100ns, BASE_100NS, base);
    return (tempo_100ns + TIQUES_FAIXA_VIDEO / 2) / TIQUES_FAIXA_VIDEO * TIQUES_FAIXA_VIDEO;
  }

  // One frame at the nominal rate, in `base`.
  std::int64_t um_quadro() const { return base.den / (std::int64_t(base.num) * std::int64_t(video.fps)); }

  // Sends a reference of its own of `origem`, then what is ready.
  Resultado<void> enviar_video(AVFrame* origem, std::int64_t tempo_100ns, std::int64_t duracao_100ns) {
    // On the track's clock, and always after the frame before: two times
    // closer than one of its units would otherwise share one.
    std::int64_t pts = na_faixa(tempo_100ns);
    if (pts <= ultimo_pts_video) pts = ultimo_pts_video + passo;
    const bool reescalar = base.den != BASE_100NS.den && duracao_100ns > 0;
    return codificar_video(origem, pts,
                           reescalar ? std::max<std::int64_t>(na_faixa(duracao_100ns), 1) : duracao_100ns);
  }

  // `duracao` in `base`.
  Resultado<void> codificar_video(AVFrame* origem, std::int64_t pts, std::int64_t duracao) {
    const char* ctx = "WriteSample";
    AVFrame* f = av_frame_clone(origem);
    if (!f) return falha(Erro("av_frame_clone").contexto(ctx));
    ultimo_pts_video = pts;
    f->pts = pts;
    f->pict_type = std::exchange(primeiro_quadro, false) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int r = avcodec_send_frame(cv, f);
    if (r < 0 || converter) av_frame_free(&f);
    if (r < 0) return falha_av(ctx, "avcodec_send_frame", r);
    if (f) std::swap(f, ultimo_nv12);
    av_frame_free(&f);
    return drenar(cv, sv, ctx, duracao);
  }

  Resultado<void> novo_convertido() {
    av_frame_free(&convertido);
    auto q = alocar_quadro(AV_PIX_FMT_NV12, int(video.largura), int(video.altura));
    if (!q) return std::unexpected(q.error());
    convertido = *q;
    // Touched now, not on the first frames of a recording.
    tocar(convertido);
    return {};
  }

  // Sends what the encoder has ready to the file.
  Resultado<void> drenar(AVCodecContext* c, AVStream* s, std::string_view contexto, std::int64_t duracao) {
    for (;;) {
      int r = avcodec_receive_packet(c, pacote);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r < 0) return falha_av(contexto, "avcodec_receive_packet", r);
      // The warm-up's frames, which x264 may hand out a frame late.
      if (c == cv && pacote->pts < 0) {
        av_packet_unref(pacote);
        continue;
      }
      if (duracao > 0) pacote->duration = duracao;
      if (c == cv) {
        if (tem_retido) {
          retido->duration = pacote->dts - retido->dts;
          if (auto g = gravar_retido(contexto); !g) return g;
        }
        av_packet_move_ref(retido, pacote);
        tem_retido = true;
        continue;
      }
      if (auto g = gravar(pacote, c, s, contexto); !g) return g;
    }
  }

  Resultado<void> gravar(AVPacket* p, AVCodecContext* c, AVStream* s, std::string_view contexto) {
    if (c == cv) fim_video = std::max(fim_video, p->pts + std::max<std::int64_t>(p->duration, 0));
    av_packet_rescale_ts(p, c->time_base, s->time_base);
    p->stream_index = s->index;
    if (int r = av_interleaved_write_frame(formato, p); r < 0)
      return falha_av(contexto, "av_interleaved_write_frame", r);
    return {};
  }

  Resultado<void> gravar_retido(std::string_view contexto) {
    if (!tem_retido) return {};
    tem_retido = false;
    return gravar(retido, cv, sv, contexto);
  }

  Resultado<void> codificar_audio(AVFrame* f) {
    if (int r = avcodec_send_frame(ca, f); r < 0)
      return falha_av("WriteSample áudio", "avcodec_send_frame", r);
    return drenar(ca, sa, "WriteSample áudio", 0);
  }

  // Encodes whole 1024-sample frames from the fifo; with `tudo`, the rest too.
  Resultado<void> esvaziar_fifo(bool tudo) {
    const int tamanho = ca->frame_size > 0 ? ca->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= tamanho || (tudo && av_audio_fifo_size(fifo) > 0)) {
      const int n = std::min(tamanho, av_audio_fifo_size(fifo));
      AVFrame* f = av_frame_alloc();
      f->format = ca->sample_fmt;
      f->sample_rate = ca->sample_rate;
      av_channel_layout_copy(&f->ch_layout, &ca->ch_layout);
      f->nb_samples = n;
      if (int r = av_frame_get_buffer(f, 0); r < 0) {
        av_frame_free(&f);
        return falha_av("WriteSample áudio", "av_frame_get_buffer", r);
      }
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), n);
      f->pts = pts_fifo;
      pts_fifo += n;
      auto r = codificar_audio(f);
      av_frame_free(&f);
      if (!r) return r;
    }
    return {};
  }
};

EscritorMidia::EscritorMidia(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
EscritorMidia::EscritorMidia(EscritorMidia&&) noexcept = default;
EscritorMidia& EscritorMidia::operator=(EscritorMidia&&) noexcept = default;
EscritorMidia::~EscritorMidia() = default;

Resultado<EscritorMidia> EscritorMidia::criar(const std::string& caminho, const FormatoVideo& video,
                                              const std::optional<FormatoAudio>& audio, Conteiner conteiner) {
  iniciar_midia();
  auto e = std::make_unique<Estado>();
  e->video = video;
  e->audio = audio;
  const char* arquivo = "MFCreateSinkWriterFromURL";
  // The output is a local file whatever its name looks like ("http://...",
  // "pipe:1" are paths here), created new so that nothing planted at the
  // name is written through; the muxer's reopening for the index move is
  // held to local files too.
  auto novo = criar_arquivo_novo(caminho);
  if (!novo) return falha(std::move(novo.error()).contexto(arquivo));
  ::close(*novo);
  const std::string url = "file:" + caminho;
  if (int r = avformat_alloc_output_context2(&e->formato, nullptr, "mp4", url.c_str()); r < 0 || !e->formato)
    return falha_av(arquivo, "avformat_alloc_output_context2", r);
  e->formato->protocol_whitelist = av_strdup("file");
  if (int r = avio_open(&e->formato->pb, url.c_str(), AVIO_FLAG_WRITE); r < 0)
    return falha_av(arquivo, "avio_open", r);
  e->formato->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  e->fragmentado = conteiner == Conteiner::Fragmentado;
  e->caminho = caminho;
  if (!e->fragmentado && video.fps > 0) {
    e->base = AVRational{1, int(video.fps) * int(UNIDADES_QUADRO_EXPORTACAO)};
    e->passo = 1;
  }
  e->pacote = av_packet_alloc();
  e->retido = av_packet_alloc();

  // Video.
  const char* h264 = "AddStream H.264";
  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (!x264) return falha(Erro("libx264 not found").contexto(h264));
  e->cv = avcodec_alloc_context3(x264);
  e->cv->width = int(video.largura);
  e->cv->height = int(video.altura);
  e->cv->time_base = e->base;
  e->cv->framerate = AVRational{int(video.fps), 1};
  e->cv->pix_fmt = AV_PIX_FMT_NV12;
  e->cv->gop_size = int(video.fps);
  e->cv->max_b_frames = 0;
  e->cv->bit_rate = video.taxa_bits;
  e->cv->profile = FF_PROFILE_H264_HIGH;
  e->cv->color_primaries = AVCOL_PRI_BT709;
  e->cv->color_trc = AVCOL_TRC_BT709;
  e->cv->colorspace = AVCOL_SPC_BT709;
  e->cv->color_range = AVCOL_RANGE_MPEG;
  e->cv->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const bool exportacao = conteiner == Conteiner::Comum;
  if (exportacao) {
    // Nobody waits for an export's frames: they may stay in the encoder's
    // frame threads.
    e->cv->thread_count = THREADS_X264_EXPORTACAO;
    e->cv->thread_type = FF_THREAD_FRAME;
    av_opt_set(e->cv->priv_data, "preset", PRESET_X264_EXPORTACAO, 0);
    av_opt_set(e->cv->priv_data, "x264-params", PARAMETROS_X264_EXPORTACAO, 0);
  } else {
    // Two slices keep up with full motion at 1080p60 (about 9 ms of CPU a
    // frame, under 5 ms on the clock); each slice more cost about 5 % more
    // CPU per frame, as each thread's share of the work shrinks and its
    // overhead does not.
    e->cv->thread_count = 2;
    e->cv->thread_type = FF_THREAD_SLICE;
    av_opt_set(e->cv->priv_data, "preset", PRESET_X264, 0);
    av_opt_set(e->cv->priv_data, "x264-params", PARAMETROS_X264, 0);
  }
  av_opt_set(e->cv->priv_data, "profile", "high", 0);
  av_opt_set(e->cv->priv_data, "forced-idr", "1", 0);
  if (int r = avcodec_open2(e->cv, x264, nullptr); r < 0) return falha_av(h264, "avcodec_open2", r);
  declarar_ritmo(e->cv, video.fps, exportacao);
  // An export has no start to keep on time, and black frames would only
  // mislead its rate control.
  if (!exportacao)
    if (auto r = e->aquecer_codificador(); !r) return std::unexpected(std::move(r.error()).contexto(h264));
  e->sv = avformat_new_stream(e->formato, nullptr);
  if (!e->sv) return falha(Erro("avformat_new_stream").contexto(h264));
  e->sv->time_base = e->base;
  avcodec_parameters_from_context(e->sv->codecpar, e->cv);

  e->entrada.formato = video.entrada == EntradaVideo::Nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA;
  e->entrada.largura = int(video.largura);
  e->entrada.altura = int(video.altura);
  e->converter = video.entrada != EntradaVideo::Nv12;
  // NV12 input: the frame being written and the last one, which the caller
  // keeps; BGRA input: the one frame the caller writes into again.
  if (video.entrada != EntradaVideo::BgraPorRegiao) e->entrada.preparar(e->converter ? 1 : 2);
  if (e->converter) {
    auto c = e->novo_convertido();
    if (!c) return std::unexpected(std::move(c.error()).contexto(h264));
  }
  if (video.entrada == EntradaVideo::BgraPorRegiao) pintar_preto(e->convertido);

  // Audio, always after the video.
  if (audio) {
    const char* aac = "AddStream AAC";
    const AVCodec* c = avcodec_find_encoder_by_name("aac");
    if (!c) return falha(Erro("aac not found").contexto(aac));
    e->ca = avcodec_alloc_context3(c);
    e->ca->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->ca->sample_rate = int(audio->taxa);
    av_channel_layout_default(&e->ca->ch_layout, int(audio->canais));
    e->ca->bit_rate = std::int64_t(audio->bytes_por_segundo) * 8;
    e->ca->time_base = AVRational{1, int(audio->taxa)};
    e->ca->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(e->ca, c, nullptr); r < 0) return falha_av(aac, "avcodec_open2", r);
    e->sa = avformat_new_stream(e->formato, nullptr);
    if (!e->sa) return falha(Erro("avformat_new_stream").contexto(aac));
    e->sa->time_base = e->ca->time_base;
    avcodec_parameters_from_context(e->sa->codecpar, e->ca);
    e->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(audio->canais), 4096);
  }

  AVDictionary* opcoes = nullptr;
  if (conteiner == Conteiner::Fragmentado) {
    av_dict_set(&opcoes, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&opcoes, "frag_duration", DURACAO_FRAGMENTO_US, 0);
    // The AAC encoder's priming would give negative times.
    av_dict_set(&opcoes, "avoid_negative_ts", "make_non_negative", 0);
  } else {
    // The index is moved to the front at the end. The priming keeps its
    // negative times, which the muxer turns into an edit list that starts
    // the sound where the encoder's input started: shifting every track
    // instead put the sound one AAC frame late.
    av_dict_set(&opcoes, "movflags", "faststart", 0);
  }
  av_dict_set(&opcoes, "video_track_timescale",
              std::to_string(e->fragmentado ? ESCALA_FAIXA_VIDEO : std::int64_t(e->base.den)).c_str(), 0);
  int r = avformat_write_header(e->formato, &opcoes);
  av_dict_free(&opcoes);
  if (r < 0) return falha_av("BeginWriting", "avformat_write_header", r);
  e->cabecalho = true;
  return EscritorMidia(std::move(e));
}

Resultado<QuadroVideo> EscritorMidia::novo_quadro() {
  auto f = e_->entrada.livre();
  if (!f) return std::unexpected(f.error());
  auto* i = new QuadroVideo::Interno;
  i->f = *f;
  return QuadroVideo(i);
}

Resultado<void> EscritorMidia::escrever_video(const QuadroVideo& q, std::int64_t tempo_100ns,
                                              std::int64_t duracao_100ns, const Dano& dano) {
  const char* ctx = "WriteSample";
  if (q.vazio()) return falha(Erro("empty frame").contexto(ctx));
  AVFrame* origem = q.interno()->f;
  if (e_->converter) {
    const bool parcial = dano && e_->convertido && av_frame_is_writable(e_->convertido);
    if (!parcial && (!e_->convertido || !av_frame_is_writable(e_->convertido)))
      if (auto r = e_->novo_convertido(); !r) return std::unexpected(std::move(r.error()).contexto(ctx));
    AVFrame* c = e_->convertido;
    const std::size_t po = std::size_t(origem->linesize[0]), py = std::size_t(c->linesize[0]),
                      puv = std::size_t(c->linesize[1]);
    const std::vector<Retangulo> regioes =
        parcial ? alinhar_dano(*dano, origem->width, origem->height)
                : std::vector<Retangulo>{{0, 0, origem->width, origem->height}};
    for (const Retangulo& r : regioes)
      bgra_para_nv12(origem->data[0] + std::size_t(r.top) * po + std::size_t(r.left) * 4, po,
                     std::uint32_t(r.right - r.left), std::uint32_t(r.bottom - r.top),
                     c->data[0] + std::size_t(r.top) * py + std::size_t(r.left), py,
                     c->data[1] + std::size_t(r.top / 2) * puv + std::size_t(r.left), puv);
    return e_->enviar_video(c, tempo_100ns, duracao_100ns);
  }
  // A reference of our own: the caller keeps its frame unchanged.
  return e_->enviar_video(origem, tempo_100ns, duracao_100ns);
}

Resultado<void> EscritorMidia::converter_bgra(const std::uint8_t* bgra, std::size_t passo, Retangulo r) {
  auto c = e_->convertido_gravavel();
  if (!c) return std::unexpected(std::move(c.error()).contexto("WriteSample"));
  const Retangulo d{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, (*c)->width),
                    std::min(r.bottom, (*c)->height)};
  if (d.right <= d.left || d.bottom <= d.top) return {};
  if ((d.left | d.top) & 1) return falha(Erro("odd region corner").contexto("WriteSample"));
  const std::size_t py = std::size_t((*c)->linesize[0]), puv = std::size_t((*c)->linesize[1]);
  bgra_para_nv12(bgra + std::size_t(d.top - r.top) * passo + std::size_t(d.left - r.left) * 4, passo,
                 std::uint32_t(d.right - d.left), std::uint32_t(d.bottom - d.top),
                 (*c)->data[0] + std::size_t(d.top) * py + std::size_t(d.left), py,
                 (*c)->data[1] + std::size_t(d.top / 2) * puv + std::size_t(d.left), puv);
  return {};
}

Resultado<void> EscritorMidia::copiar_nv12(const std::uint8_t* y, std::size_t passo_y, const std::uint8_t* uv,
                                           std::size_t passo_uv) {
  auto c = e_->convertido_gravavel();
  if (!c) return std::unexpected(std::move(c.error()).contexto("WriteSample"));
  const std::size_t w = std::size_t((*c)->width), h = std::size_t((*c)->height);
  av_image_copy_plane((*c)->data[0], (*c)->linesize[0], y, int(passo_y), int(w), int(h));
  av_image_copy_plane((*c)->data[1], (*c)->linesize[1], uv, int(passo_uv), int((w + 1) / 2 * 2),
                      int((h + 1) / 2));
  return {};
}

Resultado<void> EscritorMidia::limpar_convertido() {
  auto c = e_->convertido_gravavel();
  if (!c) return std::unexpected(std::move(c.error()).contexto("WriteSample"));
  pintar_preto(*c);
  return {};
}

Resultado<void> EscritorMidia::escrever_convertido(std::int64_t tempo_100ns, std::int64_t duracao_100ns) {
  if (!e_->convertido) return falha(Erro("no converted picture").contexto("WriteSample"));
  return e_->enviar_video(e_->convertido, tempo_100ns, duracao_100ns);
}

Resultado<void> EscritorMidia::escrever_audio(std::span<const std::int16_t> intercalado,
                                              std::int64_t tempo_100ns) {
  const char* ctx = "WriteSample áudio";
  if (!e_->ca) return falha(Erro("no audio stream").contexto(ctx));
  const int canais = int(e_->audio->canais);
  const int n = int(intercalado.size() / std::size_t(canais));
  if (n == 0) return {};
  if (!e_->fifo_iniciado) {
    e_->pts_fifo = av_rescale_q(tempo_100ns, BASE_100NS, e_->ca->time_base);
    e_->fifo_iniciado = true;
  }
  std::vector<std::vector<float>> planos(std::size_t(canais), std::vector<float>(std::size_t(n), 0.0f));
  std::vector<void*> ponteiros;
  for (int c = 0; c < canais; ++c) {
    for (int i = 0; i < n; ++i) planos[c][i] = float(intercalado[std::size_t(i * canais + c)]) / 32768.0f;
    ponteiros.push_back(planos[c].data());
  }
  if (av_audio_fifo_write(e_->fifo, ponteiros.data(), n) < n)
    return falha(Erro("av_audio_fifo_write").contexto(ctx));
  return e_->esvaziar_fifo(false);
}

Resultado<bool> EscritorMidia::descarregar(std::int64_t ate_100ns) {
  const char* ctx = "Flush";
  AVFrame* anterior = e_->converter ? e_->convertido : e_->ultimo_nv12;
  const std::int64_t ate = e_->na_faixa(ate_100ns);
  if (!e_->fragmentado || !anterior || e_->primeiro_quadro || ate <= e_->ultimo_pts_video) return false;
  // x264 hands a frame out only once the next one is in, and after a flush
  // the muxer starts the next fragment where the flushed one ends, whatever
  // the next frame's time. The last picture goes in again at `ate`: that
  // pushes the frame before it out, and it is the frame the file then goes
  // on with, from the time the flushed part ends.
  if (auto r = e_->codificar_video(anterior, ate, e_->um_quadro()); !r)
    return std::unexpected(std::move(r.error()).contexto(ctx));
  if (e_->tem_retido && e_->retido->dts < ate) {
    e_->retido->duration = ate - e_->retido->dts;
    if (auto r = e_->gravar_retido(ctx); !r) return std::unexpected(r.error());
  }
  // The mov muxer's own flush: the fragment goes out, its last sample
  // lasting as its packet says.
  if (int r = av_write_frame(e_->formato, nullptr); r < 0) return falha_av(ctx, "av_write_frame", r);
  e_->fim_descarregado = ate;
  return true;
}

std::int64_t EscritorMidia::descarregado_ate() const {
  return e_->fim_descarregado;
}

Resultado<void> EscritorMidia::finalizar() {
  if (int r = avcodec_send_frame(e_->cv, nullptr); r < 0)
    return falha_av("Finalize", "avcodec_send_frame", r);
  if (auto r = e_->drenar(e_->cv, e_->sv, "Finalize", e_->um_quadro()); !r) return r;
  if (auto r = e_->gravar_retido("Finalize"); !r) return r;
  if (e_->ca) {
    if (auto r = e_->esvaziar_fifo(true); !r)
      return std::unexpected(std::move(r.error()).contexto("Finalize"));
    if (int r = avcodec_send_frame(e_->ca, nullptr); r < 0)
      return falha_av("Finalize", "avcodec_send_frame", r);
    if (auto r = e_->drenar(e_->ca, e_->sa, "Finalize", 0); !r) return r;
  }
  if (int r = av_write_trailer(e_->formato); r < 0) return falha_av("Finalize", "av_write_trailer", r);
  if (int r = avio_closep(&e_->formato->pb); r < 0) return falha_av("Finalize", "avio_close", r);
  // A fragmented file's index went out before its frames, its length zero.
  if (e_->fragmentado)
    if (auto r = escrever_duracao_mp4(e_->caminho, av_rescale_q(e_->fim_video, e_->base, BASE_100NS)); !r)
      return std::unexpected(std::move(r.error()).contexto("Finalize"));
  return {};
}

bool EscritorMidia::tem_audio() const {
  return e_->ca != nullptr;
}

std::vector<EstagioCadeia> EscritorMidia::cadeia() const {
  std::vector<EstagioCadeia> c;
  const auto w = e_->video.largura, h = e_->video.altura;
  constexpr std::uint32_t NV12 = 0x3231564e, RGB32 = 0x16;  // as media subtypes begin
  if (e_->converter) c.push_back({"BGRA→NV12 CPU", RGB32, w, h});
  c.push_back({"libx264", NV12, w, h});
  return c;
}

// ---- ConversorCpu

ConversorCpu::ConversorCpu(std::uint32_t largura, std::uint32_t altura) : altura_(altura) {
  sws_ = sws_getContext(int(largura), int(altura), AV_PIX_FMT_BGRA, int(largura), int(altura),
                        AV_PIX_FMT_NV12, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (sws_)
    sws_setColorspaceDetails(sws_, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
}
ConversorCpu::~ConversorCpu() {
  sws_freeContext(sws_);
}
void ConversorCpu::converter(const std::uint8_t* bgra, std::size_t passo, std::uint8_t* y,
                             std::size_t passo_y, std::uint8_t* uv, std::size_t passo_uv) {
  if (!sws_) return;
  const std::uint8_t* origem[1] = {bgra};
  const int passos_origem[1] = {int(passo)};
  std::uint8_t* destino[2] = {y, uv};
  const int passos_destino[2] = {int(passo_y), int(passo_uv)};
  sws_scale(sws_, origem, passos_origem, 0, int(altura_), destino, passos_destino);
}

}  // namespace nodi::plataforma::midia
