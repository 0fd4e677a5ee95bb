#include "plataforma/video_decodificar.h"
#include "plataforma/ffmpeg_erro.h"

#include "base/arquivos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/protegido.h"

namespace nodi::plataforma {

namespace {

constexpr AVRational TICKS{1, 10'000'000};
constexpr std::int64_t SEGUNDO = 10'000'000;

// Decoding threads per video. Each frame thread holds pictures and a
// context of its own: on 8 cores the default (one per core and one more)
// held about 60 MB more during a 1080p export, and three 10 MB more than
// two, whose decoding still keeps ahead of the drawing.
constexpr int THREADS_DECODIFICACAO = 2;

// Free BGRA blocks kept per decoder: the pictures a reader holds and the
// few queued ahead of the drawing come back and go out again.
constexpr std::size_t MAX_BGRA_LIVRES = 4;

int threads_conversao() {
  const unsigned n = std::thread::hardware_concurrency();
  return int(std::clamp(n / 2, 1u, 4u));
}

// A swscale context for one size, format and colour setup to BGRA.
struct Conversor {
  SwsContext* sws = nullptr;
  int largura = 0, altura = 0, formato = -1, matriz = -1, cheio = -1;
  ~Conversor() { sws_freeContext(sws); }

  Resultado<void> preparar(const AVFrame* f) {
    const int matriz_f = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int cheio_f = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (sws && largura == f->width && altura == f->height && formato == f->format && matriz == matriz_f &&
        cheio == cheio_f)
      return {};
    sws_freeContext(sws);
    sws = sws_alloc_context();
    if (!sws) return falha(texto_av(AVERROR(ENOMEM)));
    av_opt_set_int(sws, "srcw", f->width, 0);
    av_opt_set_int(sws, "srch", f->height, 0);
    av_opt_set_int(sws, "src_format", f->format, 0);
    av_opt_set_int(sws, "dstw", f->width, 0);
    av_opt_set_int(sws, "dsth", f->height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws, "threads", threads_conversao(), 0);
    if (int r = sws_init_context(sws, nullptr, nullptr); r < 0) {
      sws_freeContext(sws);
      sws = nullptr;
      return falha(texto_av(r));
    }
    const int* coef = sws_getCoefficients(matriz_f);
    sws_setColorspaceDetails(sws, coef, cheio_f, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    largura = f->width;
    altura = f->height;
    formato = f->format;
    matriz = matriz_f;
    cheio = cheio_f;
    return {};
  }
};

// Rows of whole groups of 8 pixels: swscale's vector path converts 8 at a
// time and, into rows of exactly the width, left the last width % 8 pixels
// unwritten (a black line down the right of a 1366-wide screen). Widths of
// whole groups keep packed rows, which the export's reading thread halves.
constexpr int PIXELS_POR_GRUPO = 8;
std::int32_t passo_bgra(int largura) {
  return (largura + PIXELS_POR_GRUPO - 1) / PIXELS_POR_GRUPO * PIXELS_POR_GRUPO * 4;
}

// BGRA blocks of pictures let go, kept for the next pictures of the same
// size: a fresh screen-sized block is mapped on its own, and faulting in
// and zeroing its pages cost the reading thread more than the conversion.
struct ReservaBgra {
  struct Livres {
    std::size_t tamanho = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocos;
  };
  Protegido<Livres> livres;

  std::unique_ptr<std::uint8_t[]> tirar(std::size_t tamanho) {
    {
      auto g = livres.travar();
      if (g->tamanho == tamanho && !g->blocos.empty()) {
        auto b = std::move(g->blocos.back());
        g->blocos.pop_back();
        return b;
      }
    }
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[tamanho]);
  }
  void devolver(std::unique_ptr<std::uint8_t[]> b, std::size_t tamanho) {
    auto g = livres.travar();
    if (g->tamanho != tamanho) {
      g->blocos.clear();
      g->tamanho = tamanho;
    }
    if (g->blocos.size() < MAX_BGRA_LIVRES) g->blocos.push_back(std::move(b));
  }
};

}  // namespace

struct QuadroDecodificado::Interno {
  AVFrame* quadro = nullptr;
  std::int64_t tempo = 0;
  std::shared_ptr<Conversor> conversor;
  std::shared_ptr<ReservaBgra> reserva;
  std::unique_ptr<std::uint8_t[]> bgra;  // filled at the first ask
  std::size_t tamanho_bgra = 0;
  ~Interno() {
    av_frame_free(&quadro);
    if (bgra && reserva) reserva->devolver(std::move(bgra), tamanho_bgra);
  }
};

std::int64_t QuadroDecodificado::tempo() const {
  return i_->tempo;
}
std::uint32_t QuadroDecodificado::largura() const {
  return std::uint32_t(i_->quadro->width);
}
std::uint32_t QuadroDecodificado::altura() const {
  return std::uint32_t(i_->quadro->height);
}

Resultado<ImagemBgra> QuadroDecodificado::bgra() const {
  Interno& i = *i_;
  const AVFrame* f = i.quadro;
  const std::int32_t passo = passo_bgra(f->width);
  if (!i.bgra) {
    if (f->width <= 0 || f->height <= 0) return falha("buffer vazio");
    if (auto r = i.conversor->preparar(f); !r) return std::unexpected(r.error());
    const std::size_t tamanho = std::size_t(passo) * std::size_t(f->height);
    auto bloco = i.reserva->tirar(tamanho);
    std::uint8_t* destino[4] = {bloco.get(), nullptr, nullptr, nullptr};
    const int passos[4] = {passo, 0, 0, 0};
    const int r = sws_scale(i.conversor->sws, f->data, f->linesize, 0, f->height, destino, passos);
    if (r < 0) {
      i.reserva->devolver(std::move(bloco), tamanho);
      return falha(texto_av(r));
    }
    i.bgra = std::move(bloco);
    i.tamanho_bgra = tamanho;
  }
  return ImagemBgra{i.bgra.get(), passo, std::uint32_t(f->width), std::uint32_t(f->height)};
}

struct DecodificadorVideo::Estado {
  AVFormatContext* formato = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* pacote = nullptr;
  int fluxo = -1;
  AVRational base{1, 1};
  std::int64_t inicio = 0;                     // ticks of the stream's first picture, as the file says
  bool fim_arquivo = false;                    // the decoder has been told the stream ended
  bool fim = false;                            // and has given everything
  std::optional<QuadroDecodificado> pendente;  // the picture a seek has already decoded
  std::shared_ptr<Conversor> conversor = std::make_shared<Conversor>();
  std::shared_ptr<ReservaBgra> reserva = std::make_shared<ReservaBgra>();

  ~Estado() {
    av_packet_free(&pacote);
    avcodec_free_context(&codec);
    avformat_close_input(&formato);
  }

  Resultado<std::optional<QuadroDecodificado>> decodificar() {
    while (!fim) {
      AVFrame* f = av_frame_alloc();
      if (!f) return falha(texto_av(AVERROR(ENOMEM)));
      const int r = avcodec_receive_frame(codec, f);
      if (r >= 0) {
        auto i = std::make_shared<QuadroDecodificado::Interno>();
        i->quadro = f;
        i->conversor = conversor;
        i->reserva = reserva;
        std::int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = f->pts != AV_NOPTS_VALUE ? f->pts : 0;
        i->tempo = av_rescale_q_rnd(pts, base, TICKS, AV_ROUND_DOWN);
        return std::optional<QuadroDecodificado>(QuadroDecodificado(std::move(i)));
      }
      av_frame_free(&f);
      if (r == AVERROR_EOF) {
        fim = true;
        break;
      }
      if (r != AVERROR(EAGAIN)) return falha(texto_av(r));
      if (fim_arquivo) {
        fim = true;  // a drained decoder that still asks for input
        break;
      }
      // Feed the decoder the stream's next packet, or tell it the stream ended.
      for (;;) {
        const int lr = av_read_frame(formato, pacote);
        if (lr == AVERROR_EOF) {
          fim_arquivo = true;
          if (int s = avcodec_send_packet(codec, nullptr); s < 0 && s != AVERROR_EOF)
            return falha(texto_av(s));
          break;
        }
        if (lr < 0) return falha(texto_av(lr));
        if (pacote->stream_index != fluxo) {
          av_packet_unref(pacote);
          continue;
        }
        const int s = avcodec_send_packet(codec, pacote);
        av_packet_unref(pacote);
        if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) return falha(texto_av(s));
        break;
      }
    }
    return std::optional<QuadroDecodificado>();
  }

  Resultado<void> posicionar(std::int64_t ticks) {
    const std::int64_t alvo = av_rescale_q_rnd(ticks, TICKS, base, AV_ROUND_DOWN);
    if (int r = av_seek_frame(formato, fluxo, alvo, AVSEEK_FLAG_BACKWARD); r < 0) return falha(texto_av(r));
    avcodec_flush_buffers(codec);
    fim_arquivo = false;
    fim = false;
    pendente.reset();
    return {};
  }
};

DecodificadorVideo::DecodificadorVideo(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
DecodificadorVideo::DecodificadorVideo(DecodificadorVideo&&) noexcept = default;
DecodificadorVideo& DecodificadorVideo::operator=(DecodificadorVideo&&) noexcept = default;
DecodificadorVideo::~DecodificadorVideo() = default;

Resultado<DecodificadorVideo> DecodificadorVideo::abrir(const std::string& caminho) {
  av_log_set_level(AV_LOG_QUIET);
  // FFmpeg opens by name and blocks on a FIFO: a regular file only.
  if (auto f = ArquivoComum::abrir(caminho); !f) return std::unexpected(f.error());
  auto e = std::make_unique<Estado>();
  if (int r = avformat_open_input(&e->formato, caminho.c_str(), nullptr, nullptr); r < 0)
    return falha(texto_av(r));
  if (int r = avformat_find_stream_info(e->formato, nullptr); r < 0) return falha(texto_av(r));
  // The first video stream by position (cover pictures are not video).
  for (unsigned i = 0; i < e->formato->nb_streams; ++i) {
    const AVStream* s = e->formato->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      e->fluxo = int(i);
      break;
    }
  }
  if (e->fluxo < 0) return falha(texto_av(AVERROR_STREAM_NOT_FOUND));
  for (unsigned i = 0; i < e->formato->nb_streams; ++i)
    if (int(i) != e->fluxo) e->formato->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* s = e->formato->streams[e->fluxo];
  e->base = s->time_base;
  e->inicio =
      s->start_time != AV_NOPTS_VALUE ? av_rescale_q_rnd(s->start_time, e->base, TICKS, AV_ROUND_DOWN) : 0;
  const AVCodec* decodificador = avcodec_find_decoder(s->codecpar->codec_id);
  if (!decodificador) return falha(texto_av(AVERROR_DECODER_NOT_FOUND));
  e->codec = avcodec_alloc_context3(decodificador);
  if (!e->codec) return falha(texto_av(AVERROR(ENOMEM)));
  if (int r = avcodec_parameters_to_context(e->codec, s->codecpar); r < 0) return falha(texto_av(r));
  e->codec->thread_count = THREADS_DECODIFICACAO;
  e->codec->pkt_timebase = s->time_base;
  if (int r = avcodec_open2(e->codec, decodificador, nullptr); r < 0) return falha(texto_av(r));
  e->pacote = av_packet_alloc();
  if (!e->pacote) return falha(texto_av(AVERROR(ENOMEM)));
  return DecodificadorVideo(std::move(e));
}

std::uint32_t DecodificadorVideo::largura() const {
  return std::uint32_t(std::max(e_->codec->width, 0));
}
std::uint32_t DecodificadorVideo::altura() const {
  return std::uint32_t(std::max(e_->codec->height, 0));
}

Resultado<void> DecodificadorVideo::buscar(std::int64_t tempo) {
  Estado& e = *e_;
  std::int64_t posicao = tempo;
  std::int64_t recuo = SEGUNDO;
  for (;;) {
    if (auto r = e.posicionar(posicao); !r) return r;
    auto q = e.decodificar();
    if (!q) return std::unexpected(q.error());
    e.pendente = std::move(*q);
    // Landed at or before the target, at the stream's start, or on nothing.
    if (!e.pendente || e.pendente->tempo() <= tempo || posicao <= e.inicio) return {};
    posicao = posicao - recuo < e.inicio ? e.inicio : posicao - recuo;
    recuo = recuo > std::numeric_limits<std::int64_t>::max() / 2 ? recuo : recuo * 2;
  }
}

Resultado<std::optional<QuadroDecodificado>> DecodificadorVideo::proximo() {
  if (e_->pendente) return std::exchange(e_->pendente, std::nullopt);
  return e_->decodificar();
}

struct EscaladorBgra::Estado {
  SwsContext* sws = nullptr;
  std::uint32_t ol = 0, oa = 0, dl = 0, da = 0;
  ~Estado() { sws_freeContext(sws); }
};

EscaladorBgra::EscaladorBgra() : e_(std::make_unique<Estado>()) {}
EscaladorBgra::~EscaladorBgra() = default;

Resultado<void> EscaladorBgra::escalar(const ImagemBgra& origem, std::uint8_t* destino, std::int32_t passo,
                                       std::uint32_t largura, std::uint32_t altura) {
  Estado& e = *e_;
  if (!e.sws || e.ol != origem.largura || e.oa != origem.altura || e.dl != largura || e.da != altura) {
    sws_freeContext(e.sws);
    e.sws = sws_alloc_context();
    if (!e.sws) return falha(texto_av(AVERROR(ENOMEM)));
    av_opt_set_int(e.sws, "srcw", origem.largura, 0);
    av_opt_set_int(e.sws, "srch", origem.altura, 0);
    av_opt_set_int(e.sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(e.sws, "dstw", largura, 0);
    av_opt_set_int(e.sws, "dsth", altura, 0);
    av_opt_set_int(e.sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(e.sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(e.sws, "threads", threads_conversao(), 0);
    if (int r = sws_init_context(e.sws, nullptr, nullptr); r < 0) {
      sws_freeContext(e.sws);
      e.sws = nullptr;
      return falha(texto_av(r));
    }
    e.ol = origem.largura;
    e.oa = origem.altura;
    e.dl = largura;
    e.da = altura;
  }
  const std::uint8_t* fonte[4] = {origem.dados, nullptr, nullptr, nullptr};
  const int passos_fonte[4] = {origem.passo, 0, 0, 0};
  std::uint8_t* alvo[4] = {destino, nullptr, nullptr, nullptr};
  const int passos_alvo[4] = {passo, 0, 0, 0};
  if (int r = sws_scale(e.sws, fonte, passos_fonte, 0, int(origem.altura), alvo, passos_alvo); r < 0)
    return falha(texto_av(r));
  return {};
}

}  // namespace nodi::plataforma
