#pragma once
// A capture session and an engine that capture nothing: a clock of their own,
// a fixed target, fixed level peaks. Tests and nodi-cmd drive the recording
// state with them before (and without) the capture engine.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "captura/sessao.h"
#include "gravacao/motor.h"

namespace nodi {

// A monotonic clock in 100-ns units, with pauses, as the recording clock behaves.
class RelogioSintetico {
public:
  bool iniciado() const;
  void iniciar();
  bool pausar();
  void retomar();
  std::int64_t tempo_gravado() const;
  std::optional<std::int64_t> pausa_aberta() const;
  // Closes an open pause and freezes the time (once).
  void parar();
  // Recording time of a raw instant (agora_100ns units); nothing outside.
  std::optional<std::int64_t> instante(std::int64_t t) const;

private:
  mutable std::mutex m_;
  std::optional<std::int64_t> inicio_;
  std::optional<std::int64_t> pausa_;
  std::int64_t pausado_ = 0;
  std::optional<std::int64_t> parada_;
  std::vector<std::pair<std::int64_t, std::int64_t>> pausas_;
};

struct AlvoSintetico {
  std::string pasta;
  std::string nome = "Recording";
  std::string criado = "2026-01-01T00:00:00";
  Alvo alvo = AlvoMonitor{1, "Monitor 1"};
  std::uint32_t largura = 1920, altura = 1080, fps = 60;
  InfoMonitor monitor;
  std::optional<std::uint64_t> janela;
  std::optional<std::uint64_t> janela_frente;
  std::optional<RetanguloMonitor> regiao;
  bool webcam = false;
  // The recording's audio switches (its files are armed by whoever holds the captures).
  bool sistema = false, microfone = false;
};

class SessaoSintetica final : public SessaoGravacao {
public:
  explicit SessaoSintetica(AlvoSintetico alvo);
  ~SessaoSintetica() override;

  const std::string& pasta() const override { return alvo_.pasta; }
  const std::string& nome() const override { return alvo_.nome; }
  const std::string& criado() const override { return alvo_.criado; }
  const Alvo& alvo() const override { return alvo_.alvo; }
  std::uint32_t largura() const override { return alvo_.largura; }
  std::uint32_t altura() const override { return alvo_.altura; }
  std::uint32_t fps() const override { return alvo_.fps; }
  const InfoMonitor& monitor() const override { return alvo_.monitor; }
  std::optional<std::uint64_t> janela() const override { return alvo_.janela; }
  std::optional<std::uint64_t> janela_frente() const override { return alvo_.janela_frente; }
  std::optional<RetanguloMonitor> regiao() const override { return alvo_.regiao; }
  bool webcam_gravando() const override { return alvo_.webcam; }
  bool wav_sistema() const override { return alvo_.sistema; }
  bool wav_microfone() const override { return alvo_.microfone; }
  bool relogio_iniciado() const override { return relogio_->iniciado(); }
  std::int64_t tempo_gravado() const override { return relogio_->tempo_gravado(); }
  bool pausar_relogio() override { return relogio_->pausar(); }
  void retomar_relogio() override { relogio_->retomar(); }
  std::function<void()> iniciador_relogio() override;
  std::function<void()> gravador_miniatura() override;
  void parar_relogio() override { relogio_->parar(); }
  std::optional<std::int64_t> instante_gravacao(std::int64_t t) const override {
    return relogio_->instante(t);
  }
  // No frames; the error left by anotar_erro_video, if any, else `video`.
  Resultado<VideoFinalizado> finalizar_video(std::int64_t tempo) override;
  std::optional<Resultado<ResumoCursor>> parar_cursor() override {
    return std::exchange(cursor, std::nullopt);
  }
  std::optional<TeclasParadas> parar_teclas() override { return std::exchange(teclas, std::nullopt); }

  // What the stops hand back, for tests of the finishing step.
  std::optional<Resultado<ResumoCursor>> cursor;
  std::optional<TeclasParadas> teclas;
  VideoFinalizado video;
  void anotar_erro_video(std::string texto) override { erro_video_ = std::move(texto); }

  std::shared_ptr<RelogioSintetico> relogio() const { return relogio_; }
  // Counts the sessions released, for tests.
  static std::atomic<int> soltas;

private:
  AlvoSintetico alvo_;
  std::optional<std::string> erro_video_;
  std::shared_ptr<RelogioSintetico> relogio_ = std::make_shared<RelogioSintetico>();
};

class MonitoresSinteticos final : public MonitoresNivel {
public:
  MonitoresSinteticos(float sistema, float microfone) : sistema_(sistema), microfone_(microfone) {}
  float tomar_pico_sistema() override { return sistema_.exchange(0.0f); }
  float tomar_pico_microfone() override { return microfone_.exchange(0.0f); }
  void definir(float sistema, float microfone) {
    sistema_.store(sistema);
    microfone_.store(microfone);
  }
  // A recording's file is armed in these captures (the stand-in engine's
  // preparation sets it when an audio source is on).
  std::atomic<bool> armado{false};
  // The entries they were opened with.
  EntradaAudio sistema, microfone;

private:
  std::atomic<float> sistema_, microfone_;
};

// Monitors from a fixed list; counts the audio reopenings.
class MotorSintetico final : public MotorCaptura {
public:
  explicit MotorSintetico(std::vector<InfoMonitor> monitores) : monitores_(std::move(monitores)) {}
  void preparar_dispositivos(Estado&) override { preparacoes.fetch_add(1); }
  void abrir_monitores_audio(std::unique_ptr<MonitoresNivel>& monitores, const Config& config) override;
  std::vector<InfoMonitor> listar_monitores() override { return monitores_; }
  // A stand-in session on the first monitor, its folder made in the projects
  // folder; `falha` set: that error instead.
  Resultado<std::unique_ptr<SessaoGravacao>> iniciar_captura(Estado& estado, const Pedido& pedido) override;

  std::optional<std::string> falha;
  std::atomic<int> preparacoes{0};
  std::atomic<int> aberturas{0};
  // Reopenings that replaced captures with a file armed in them.
  std::atomic<int> perdidas{0};

private:
  std::vector<InfoMonitor> monitores_;
};

// The monitor of a 1920x1080 screen at (0, 0).
InfoMonitor monitor_sintetico(std::int64_t id = 1);

}  // namespace nodi
