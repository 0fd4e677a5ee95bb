#pragma once
// A shell without windows that records the events it is asked to emit and
// hands out channels whose sends it records (or refuses, per channel).
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plataforma/shell.h"

namespace nodi::teste {

struct EventoEmitido {
  std::string rotulo;  // "*" for every window
  std::string nome;
  std::string carga;
  bool operator==(const EventoEmitido&) const = default;
};

class ShellFalso final : public plataforma::Shell {
public:
  void ao_comando(Despachante) override {}
  void ao_evento_janela(TratadorEventoJanela) override {}
  Resultado<void> registrar_esquema(const std::string&, TratadorEsquema) override { return {}; }
  Resultado<plataforma::Janela*> criar_janela(const plataforma::OpcoesJanela&) override {
    return falha("no windows here");
  }
  plataforma::Janela* janela(std::string_view) override { return nullptr; }
  std::vector<std::string> rotulos() const override { return {}; }
  Resultado<void> emitir(std::string nome, std::string json) override { return anotar("*", nome, json); }
  Resultado<void> emitir_para(std::string rotulo, std::string nome, std::string json) override {
    return anotar(rotulo, nome, json);
  }
  plataforma::Canal canal(const plataforma::Chamada&, std::uint64_t id) override { return novo_canal(0, 0, id); }
  plataforma::Canal canal(std::uint64_t id) { return novo_canal(0, 0, id); }
  int executar() override { return 0; }
  void sair(int) override {}

  // Called inside emitir, with no lock of ours held (to catch emission under a lock).
  std::function<void()> ao_emitir;

  std::vector<EventoEmitido> eventos() {
    std::lock_guard l(m_);
    return eventos_;
  }
  std::vector<std::string> mensagens(std::uint64_t canal) {
    std::lock_guard l(m_);
    return mensagens_[canal];
  }
  // From the n-th send on (counted from 1), the channel refuses.
  void recusar(std::uint64_t canal, int a_partir_de) {
    std::lock_guard l(m_);
    recusa_[canal] = a_partir_de;
  }

protected:
  bool enviar_canal(std::uint64_t, std::uint64_t, std::uint64_t id, std::string envelope) override {
    std::lock_guard l(m_);
    const int n = ++envios_[id];
    if (auto it = recusa_.find(id); it != recusa_.end() && n >= it->second) return false;
    mensagens_[id].push_back(envelope.substr(1));
    return true;
  }
  bool vista_viva(std::uint64_t, std::uint64_t) const override { return true; }

private:
  Resultado<void> anotar(const std::string& r, const std::string& n, const std::string& j) {
    {
      std::lock_guard l(m_);
      eventos_.push_back({r, n, j});
    }
    if (ao_emitir) ao_emitir();
    return {};
  }
  std::mutex m_;
  std::vector<EventoEmitido> eventos_;
  std::map<std::uint64_t, std::vector<std::string>> mensagens_;
  std::map<std::uint64_t, int> envios_, recusa_;
};

}  // namespace nodi::teste
