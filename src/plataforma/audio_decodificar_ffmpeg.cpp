/*
 * Runs a media file through three stages: a demuxer hands packets to a decoder, whose frames pass
 * through a resampler that writes interleaved 16-bit samples. abrir builds the first two stages
 * and definir_saida the third, which has to succeed before proximo is called. proximo then pulls
 * one frame at a time, reading packets only when the decoder asks for them. The end of the file
 * travels through the stages in the same order, tracked by three flags in Estado, so what the
 * decoder and then the resampler still hold comes out before the stream is reported as over.
 */
#include "plataforma/audio_decodificar.h"
#include "plataforma/ffmpeg_erro.h"

#include "base/arquivos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include <fmt/format.h>

namespace nodi::plataforma {

// Owns every FFmpeg object. The pointers start null and the free functions accept that, so abrir
// can return at any step and leave the clean-up to the destructor.
struct DecodificadorAudio::Estado {
  AVFormatContext* formato = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pacote = nullptr;
  AVFrame* quadro = nullptr;
  int fluxo = -1;
  // Set by definir_saida; proximo sizes its buffer with it, since FFmpeg counts samples per
  // channel.
  std::uint16_t canais = 0;
  std::uint32_t taxa = 0;
  bool fim_arquivo = false;  // the decoder has been told the stream ended
  bool fim_codec = false;    // and has given all it had
  bool fim = false;          // and the resampler is drained

  ~Estado() {
    swr_free(&swr);
    av_frame_free(&quadro);
    av_packet_free(&pacote);
    avcodec_free_context(&codec);
    avformat_close_input(&formato);
  }
};

DecodificadorAudio::DecodificadorAudio(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
DecodificadorAudio::DecodificadorAudio(DecodificadorAudio&&) noexcept = default;
DecodificadorAudio& DecodificadorAudio::operator=(DecodificadorAudio&&) noexcept = default;
DecodificadorAudio::~DecodificadorAudio() = default;

Resultado<DecodificadorAudio> DecodificadorAudio::abrir(const std::string& caminho) {
  // FFmpeg opens by name and blocks on a FIFO: a regular file only.
  if (auto f = ArquivoComum::abrir(caminho); !f) return std::unexpected(f.error());
  auto e = std::make_unique<Estado>();
  // On failure FFmpeg frees the context and leaves the pointer null, so the destructor has nothing
  // to close twice.
  if (int r = avformat_open_input(&e->formato, caminho.c_str(), nullptr, nullptr); r < 0)
    return falha(texto_av(r));
  if (int r = avformat_find_stream_info(e->formato, nullptr); r < 0) return falha(texto_av(r));
  // The first audio stream by position, not the one FFmpeg would rate best.
  for (unsigned i = 0; i < e->formato->nb_streams; ++i)
    if (e->formato->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      e->fluxo = static_cast<int>(i);
      break;
    }
  if (e->fluxo < 0) return falha(texto_av(AVERROR_STREAM_NOT_FOUND));
  // Lets the demuxer drop the other streams' packets early; proximo still checks the index of each
  // packet it gets.
  for (unsigned i = 0; i < e->formato->nb_streams; ++i)
    if (static_cast<int>(i) != e->fluxo) e->formato->streams[i]->discard = AVDISCARD_ALL;
  const AVCodecParameters* par = e->formato->streams[e->fluxo]->codecpar;
  const AVCodec* decodificador = avcodec_find_decoder(par->codec_id);
  if (!decodificador) return falha(texto_av(AVERROR_DECODER_NOT_FOUND));
  e->codec = avcodec_alloc_context3(decodificador);
  if (!e->codec) return falha(texto_av(AVERROR(ENOMEM)));
  if (int r = avcodec_parameters_to_context(e->codec, par); r < 0) return falha(texto_av(r));
  if (int r = avcodec_open2(e->codec, decodificador, nullptr); r < 0) return falha(texto_av(r));
  e->pacote = av_packet_alloc();
  e->quadro = av_frame_alloc();
  if (!e->pacote || !e->quadro) return falha(texto_av(AVERROR(ENOMEM)));
  return DecodificadorAudio(std::move(e));
}

Resultado<void> DecodificadorAudio::definir_saida(std::uint16_t canais, std::uint32_t taxa) {
  AVChannelLayout saida{}, entrada{};
  av_channel_layout_default(&saida, canais);
  // A stream may give a channel count without saying which speaker each channel is. The default
  // layout for that count is used then: 2 becomes stereo, and 0 is raised to 1, mono.
  if (av_channel_layout_check(&e_->codec->ch_layout) && e_->codec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_copy(&entrada, &e_->codec->ch_layout);
  else
    av_channel_layout_default(&entrada, std::max(1, e_->codec->ch_layout.nb_channels));
  // A second call replaces the converter, and any samples the old one held are lost.
  swr_free(&e_->swr);
  int r = swr_alloc_set_opts2(&e_->swr, &saida, AV_SAMPLE_FMT_S16, static_cast<int>(taxa), &entrada,
                              e_->codec->sample_fmt, e_->codec->sample_rate, 0, nullptr);
  if (r >= 0 && entrada.nb_channels == 1) {
    // The default upmix lowers mono by 3 dB; a plain copy keeps its level.
    std::vector<double> matriz(static_cast<std::size_t>(saida.nb_channels), 1.0);
    // Has to come before swr_init, which builds the mix from it. There is one row per output and
    // one input, so stereo gets {1.0, 1.0}.
    r = swr_set_matrix(e_->swr, matriz.data(), 1);
  }
  if (r >= 0) r = swr_init(e_->swr);
  av_channel_layout_uninit(&entrada);
  if (r < 0) {
    av_channel_layout_uninit(&saida);
    return falha(texto_av(r));
  }
  AVChannelLayout lido{};
  int64_t lida_taxa = 0;
  if (av_opt_get_chlayout(e_->swr, "ochl", 0, &lido) >= 0) {
    e_->canais = static_cast<std::uint16_t>(lido.nb_channels);
    av_channel_layout_uninit(&lido);
  } else {
    e_->canais = static_cast<std::uint16_t>(saida.nb_channels);
  }
  e_->taxa =
      av_opt_get_int(e_->swr, "osr", 0, &lida_taxa) >= 0 ? static_cast<std::uint32_t>(lida_taxa) : taxa;
  av_channel_layout_uninit(&saida);
  return {};
}

std::uint16_t DecodificadorAudio::canais() const {
  return e_->canais;
}
std::uint32_t DecodificadorAudio::taxa() const {
  return e_->taxa;
}
std::uint32_t DecodificadorAudio::taxa_entrada() const {
  // Clamped before the cast, as -1 would turn into 4294967295.
  return static_cast<std::uint32_t>(std::max(e_->codec->sample_rate, 0));
}

Resultado<bool> DecodificadorAudio::proximo(std::vector<std::int16_t>& amostras) {
  amostras.clear();
  if (e_->fim) return false;
  // Converts one frame into `amostras`, or with null flushes what the resampler holds.
  auto converter = [&](const AVFrame* q) -> Resultado<void> {
    const int entrada = q ? q->nb_samples : 0;
    // An upper bound that counts held samples too: 1024 samples from 44100 to 48000 Hz need about
    // 1115 per channel, plus those held. The buffer is cut to the real count after the conversion.
    const int max = swr_get_out_samples(e_->swr, entrada);
    if (max <= 0) return {};
    amostras.resize(static_cast<std::size_t>(max) * e_->canais);
    auto* destino = reinterpret_cast<std::uint8_t*>(amostras.data());
    const int n = swr_convert(e_->swr, &destino, max,
                              q ? const_cast<const std::uint8_t**>(q->extended_data) : nullptr, entrada);
    if (n < 0) return falha(texto_av(n));
    amostras.resize(static_cast<std::size_t>(n) * e_->canais);
    return {};
  };
  for (;;) {
    if (!e_->fim_codec) {
      const int r = avcodec_receive_frame(e_->codec, e_->quadro);
      if (r == 0) {
        auto c = converter(e_->quadro);
        // Only after the conversion, which reads the frame's data, and before the error check, so
        // both paths release it.
        av_frame_unref(e_->quadro);
        if (!c) return falha(c.error());
        return true;
      }
      if (r == AVERROR_EOF) {
        e_->fim_codec = true;
        continue;
      }
      if (r != AVERROR(EAGAIN)) return falha(texto_av(r));
      // After the end was signalled there is no more input to give, so this stops the loop from
      // turning forever.
      if (e_->fim_arquivo) return falha(texto_av(r));
      // The decoder wants more input.
      const int l = av_read_frame(e_->formato, e_->pacote);
      if (l == AVERROR_EOF) {
        e_->fim_arquivo = true;
        // A null packet switches the decoder to draining: it then gives its delayed frames and
        // finally AVERROR_EOF.
        if (int s = avcodec_send_packet(e_->codec, nullptr); s < 0 && s != AVERROR_EOF)
          return falha(texto_av(s));
        continue;
      }
      if (l < 0) return falha(texto_av(l));
      int s = 0;
      if (e_->pacote->stream_index == e_->fluxo) s = avcodec_send_packet(e_->codec, e_->pacote);
      av_packet_unref(e_->pacote);
      // A damaged packet is skipped, as players do.
      if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) return falha(texto_av(s));
      continue;
    }
    // What the resampler still holds.
    if (auto c = converter(nullptr); !c) return falha(c.error());
    e_->fim = true;
    // A non-empty tail answers true, and the next call answers false through `fim`.
    return !amostras.empty();
  }
}

}  // namespace nodi::plataforma
