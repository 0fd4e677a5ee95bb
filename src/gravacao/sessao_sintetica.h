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

private:
  mutable std::mutex m_;
  std::optional<std::int64_t> inicio_;
  std::optional<std::int64_t> pausa_;
  std::int64_t pausado_ = 0;
};

struct AlvoSintetico {
  std::string pasta;
  InfoMonitor monitor;
  std::optional<std::uint64_t> janela;
  std::optional<std::uint64_t> janela_frente;
  std::optional<RetanguloMonitor> regiao;
  bool webcam = false;
};

class SessaoSintetica final : public SessaoGravacao {
public:
  explicit SessaoSintetica(AlvoSintetico alvo);
  ~SessaoSintetica() override;

  const std::string& pasta() const override { return alvo_.pasta; }
  const InfoMonitor& monitor() const override { return alvo_.monitor; }
  std::optional<std::uint64_t> janela() const override { return alvo_.janela; }
  std::optional<std::uint64_t> janela_frente() const override { return alvo_.janela_frente; }
  std::optional<RetanguloMonitor> regiao() const override { return alvo_.regiao; }
  bool webcam_gravando() const override { return alvo_.webcam; }
  bool relogio_iniciado() const override { return relogio_->iniciado(); }
  std::int64_t tempo_gravado() const override { return relogio_->tempo_gravado(); }
  bool pausar_relogio() override { return relogio_->pausar(); }
  void retomar_relogio() override { relogio_->retomar(); }
  std::function<void()> iniciador_relogio() override;
  std::function<void()> gravador_miniatura() override;

  std::shared_ptr<RelogioSintetico> relogio() const { return relogio_; }
  // Counts the sessions released, for tests.
  static std::atomic<int> soltas;

private:
  AlvoSintetico alvo_;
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

private:
  std::atomic<float> sistema_, microfone_;
};

// Monitors from a fixed list; counts the audio reopenings.
class MotorSintetico final : public MotorCaptura {
public:
  explicit MotorSintetico(std::vector<InfoMonitor> monitores) : monitores_(std::move(monitores)) {}
  void preparar_dispositivos(Estado&) override { preparacoes.fetch_add(1); }
  void abrir_monitores_audio(Estado& estado, const Config& config) override;
  std::vector<InfoMonitor> listar_monitores() override { return monitores_; }

  std::atomic<int> preparacoes{0};
  std::atomic<int> aberturas{0};

private:
  std::vector<InfoMonitor> monitores_;
};

// The monitor of a 1920x1080 screen at (0, 0).
InfoMonitor monitor_sintetico(std::int64_t id = 1);

}  // namespace nodi
