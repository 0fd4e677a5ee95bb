/*
 * Plays a webcam from a set of options, without hardware. The provider checks the requested device
 * against its list and gives each source a copy of the options and a share of the optional
 * counters. saida_rgb32 must run before ler: it draws the single picture that every frame reuses
 * and starts the clock that paces delivery.
 */
#include "plataforma/webcam_sintetico.h"

#include <algorithm>
#include <thread>

namespace nodi::plataforma {

namespace {

// steady_clock is CLOCK_MONOTONIC here, the base of every capture instant.
std::int64_t agora_100ns_sintetico() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         100;
}

class FonteSintetica final : public FonteVideo {
public:
  FonteSintetica(const OpcoesWebcamSintetica& o, std::shared_ptr<ContagemWebcamSintetica> c)
      : o_(o), contagem_(std::move(c)) {}
  // A source dropped without being closed still counts as closed, and once only, since desligar
  // ignores repeats.
  ~FonteSintetica() override { desligar(); }

  std::vector<TipoNativo> tipos_nativos() override { return o_.tipos; }
  Resultado<> definir_tipo(std::size_t indice) override {
    if (indice >= o_.tipos.size()) return falha("no such webcam type");
    // The index is only recorded; the output size comes from the options, whichever type is
    // chosen.
    if (contagem_) contagem_->tipo_definido.store(int(indice));
    return {};
  }
  Resultado<TipoAtual> saida_rgb32() override {
    // With the default options, 641 * 4 + 12 = 2576 bytes a row.
    passo_ = o_.largura * 4 + o_.sobra_linha;
    quadro_.assign(std::size_t(passo_) * o_.altura, 0xEE);  // the padding stays 0xEE
    for (std::uint32_t y = 0; y < o_.altura; ++y)
      for (std::uint32_t x = 0; x < o_.largura; ++x) {
        auto* p = &quadro_[std::size_t(y) * passo_ + x * 4];
        // Column 300, row 100 gives B = 44, G = 1 | 4 << 3 = 33, R = 3. Three bits of G extend the
        // column, so positions are distinct only below column 2048 and row 8192.
        p[0] = std::uint8_t(x & 255);
        p[1] = std::uint8_t((x >> 8) | (y & 31) << 3);
        p[2] = std::uint8_t(y >> 5);
        p[3] = 0;
      }
    proximo_ = std::chrono::steady_clock::now();
    TipoAtual t;
    t.largura = o_.largura;
    t.altura = o_.altura;
    t.fps_num = o_.fps_num;
    t.fps_den = o_.fps_den;
    t.passo = std::int32_t(passo_);
    t.rotacao = o_.rotacao_tipo;
    return t;
  }
  std::optional<std::int32_t> rotacao_montagem() override { return o_.rotacao_montagem; }
  Resultado<LeituraVideo> ler() override {
    if (desligada_) return falha("webcam closed");
    LeituraVideo l;
    // A limit of 3 delivers three frames and then reports Parou on each further call; a negative
    // one never stops.
    if (o_.quadros_ate_parar >= 0 && entregues_ >= o_.quadros_ate_parar) {
      l.tipo = LeituraVideo::Tipo::Parou;
      return l;
    }
    std::this_thread::sleep_until(proximo_);
    // Counted from the previous due time, not from now, so delays do not add up: with a 33 ms
    // period, a reader 100 ms behind gets the overdue frames without waiting.
    proximo_ += o_.periodo;
    ++entregues_;
    if (contagem_) contagem_->quadros.fetch_add(1);
    l.tipo = LeituraVideo::Tipo::Amostra;
    l.amostra.instante_100ns = agora_100ns_sintetico();
    // Points into the source's own buffer, so it must not outlive the source.
    l.amostra.bgra = quadro_.data();
    l.amostra.passo = std::int32_t(passo_);
    l.amostra.buffer = "buffer 2D, passo " + std::to_string(passo_);
    return l;
  }
  void desligar() override {
    if (desligada_) return;
    desligada_ = true;
    if (contagem_) contagem_->desligadas.fetch_add(1);
  }

private:
  OpcoesWebcamSintetica o_;
  std::shared_ptr<ContagemWebcamSintetica> contagem_;
  std::vector<std::uint8_t> quadro_;
  std::uint32_t passo_ = 0;
  std::chrono::steady_clock::time_point proximo_;
  int entregues_ = 0;
  bool desligada_ = false;
};

class ProvedorSintetico final : public ProvedorVideo {
public:
  ProvedorSintetico(OpcoesWebcamSintetica o, std::shared_ptr<ContagemWebcamSintetica> c)
      : o_(std::move(o)), contagem_(std::move(c)) {}
  Resultado<std::vector<DispositivoVideo>> enumerar() override { return o_.dispositivos; }
  Resultado<std::unique_ptr<FonteVideo>> abrir(const DispositivoVideo& d) override {
    // Devices are matched by link alone, and an unknown one fails before the opening delay.
    if (std::none_of(o_.dispositivos.begin(), o_.dispositivos.end(), [&](const auto& x) { return x.link == d.link; }))
      return falha("no such device");
    std::this_thread::sleep_for(o_.atraso_abertura);
    if (contagem_) contagem_->abertas.fetch_add(1);
    return std::unique_ptr<FonteVideo>(std::make_unique<FonteSintetica>(o_, contagem_));
  }

private:
  OpcoesWebcamSintetica o_;
  std::shared_ptr<ContagemWebcamSintetica> contagem_;
};

}  // namespace

std::pair<std::uint32_t, std::uint32_t> posicao_sintetica(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  // Undoes the packing: 44, 33, 3 gives 44 | 1 << 8 = 300 and 4 | 3 << 5 = 100.
  return {std::uint32_t(b) | std::uint32_t(g & 7) << 8, std::uint32_t(g >> 3) | std::uint32_t(r) << 5};
}

std::shared_ptr<ProvedorVideo> provedor_video_sintetico(OpcoesWebcamSintetica opcoes,
                                                        std::shared_ptr<ContagemWebcamSintetica> contagem) {
  return std::make_shared<ProvedorSintetico>(std::move(opcoes), std::move(contagem));
}

}  // namespace nodi::plataforma
