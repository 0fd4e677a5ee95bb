#include "plataforma/sonda_video.h"
#include "plataforma/ffmpeg_erro.h"

#include "base/arquivos.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

namespace nodi::plataforma {

namespace {

constexpr AVRational TICKS{1, 10'000'000};

struct Entrada {
  AVFormatContext* formato = nullptr;
  AVPacket* pacote = av_packet_alloc();
  ~Entrada() {
    av_packet_free(&pacote);
    avformat_close_input(&formato);
  }
};

}  // namespace

Resultado<SondaVideo> sondar_video(const std::string& caminho) {
  av_log_set_level(AV_LOG_QUIET);
  // FFmpeg opens by name and blocks on a FIFO: a regular file only.
  auto arquivo = ArquivoComum::abrir(caminho);
  if (!arquivo) return std::unexpected(arquivo.error());
  Entrada e;
  if (!e.pacote) return falha(texto_av(AVERROR(ENOMEM)));
  if (int r = avformat_open_input(&e.formato, caminho.c_str(), nullptr, nullptr); r < 0)
    return falha(texto_av(r));
  if (int r = avformat_find_stream_info(e.formato, nullptr); r < 0) return falha(texto_av(r));
  int fluxo = -1;
  for (unsigned i = 0; i < e.formato->nb_streams; ++i) {
    const AVStream* s = e.formato->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      fluxo = int(i);
      break;
    }
  }
  if (fluxo < 0) return falha(texto_av(AVERROR_STREAM_NOT_FOUND));
  for (unsigned i = 0; i < e.formato->nb_streams; ++i)
    if (int(i) != fluxo) e.formato->streams[i]->discard = AVDISCARD_ALL;
  AVStream* s = e.formato->streams[fluxo];
  SondaVideo r;
  r.largura = std::uint32_t(std::max(s->codecpar->width, 0));
  r.altura = std::uint32_t(std::max(s->codecpar->height, 0));
  if (s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0) r.fps = av_q2d(s->r_frame_rate);
  const std::int64_t tamanho = std::int64_t(arquivo->tamanho());
  // A whole file: its index says it all, no data read (the finishing step
  // asks this of every recording). An entry past the file's end means a
  // torn fragment: the packets tell where the whole frames stop.
  const int n = avformat_index_get_entries_count(s);
  bool indice_inteiro = n > 0 && s->duration != AV_NOPTS_VALUE && s->duration > 0;
  for (int i = 0; i < n && indice_inteiro; ++i) {
    const AVIndexEntry* x = avformat_index_get_entry(s, i);
    indice_inteiro = x && x->pos >= 0 && x->pos + x->size <= tamanho;
  }
  if (indice_inteiro) {
    const std::int64_t inicio = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    r.quadros = std::uint64_t(n);
    r.fim = av_rescale_q_rnd(inicio + s->duration, s->time_base, TICKS, AV_ROUND_DOWN);
    return r;
  }
  for (;;) {
    const int lr = av_read_frame(e.formato, e.pacote);
    if (lr < 0) break;  // the end, or the first bytes that do not parse
    if (e.pacote->stream_index != fluxo) {
      av_packet_unref(e.pacote);
      continue;
    }
    const bool inteiro = !(e.pacote->flags & AV_PKT_FLAG_CORRUPT) &&
                         (e.pacote->pos < 0 || e.pacote->pos + e.pacote->size <= tamanho);
    const std::int64_t pts = e.pacote->pts != AV_NOPTS_VALUE ? e.pacote->pts : e.pacote->dts;
    const std::int64_t dur = e.pacote->duration;
    av_packet_unref(e.pacote);
    if (!inteiro || pts == AV_NOPTS_VALUE) break;
    ++r.quadros;
    r.fim = std::max(
        r.fim, av_rescale_q_rnd(pts + std::max<std::int64_t>(dur, 0), s->time_base, TICKS, AV_ROUND_DOWN));
  }
  return r;
}

}  // namespace nodi::plataforma
