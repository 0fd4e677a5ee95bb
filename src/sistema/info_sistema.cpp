/*
 * Turns facts about the machine into titled sections of text, in two stages. coletar_info_sistema
 * queries the platform one call after another into a FatosSistema, and montar_secoes turns that
 * into text without touching the hardware, so it can be run on made-up facts. Facts that could not
 * be read become a fallback text or a missing line, not an error. The language is read while the
 * text is built, so a result keeps the language it was made in.
 */
#include "sistema/info_sistema.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "base/idioma.h"

namespace nodi {

namespace {

// Sizes are divided by 2^30, although the label printed after them is "GB".
constexpr std::uint64_t GIB = 1ull << 30;
// Smaller dedicated memory is a shared aperture, not the card's own.
constexpr std::uint64_t MEMORIA_DEDICADA_MINIMA = 256ull << 20;

// Language 1 is English and keeps the point. Every point in the string is replaced, so it should
// be given just a formatted number and its unit.
std::string virgula_fora_do_ingles(std::string s) {
  if (IDIOMA_UI.load() != 1) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string s(std::string_view v) { return std::string(v); }

}  // namespace

std::string_view versao_aplicacao() { return NODI_VERSAO; }

std::string formatar_gb(std::uint64_t bytes) {
  const double g = static_cast<double>(bytes) / static_cast<double>(GIB);
  // From 10 up there are no decimals, hence no separator to adapt: 17179869184 bytes print as "16
  // GB". Below that, 8053063680 bytes give 7.5 and go through the comma step.
  if (g >= 10) return fmt::format("{:.0f} GB", g);
  return virgula_fora_do_ingles(fmt::format("{:.1f} GB", g));
}

std::string formatar_ligado(std::uint64_t ms) {
  // Counts all minutes, and the hour branch keeps the remainder: 3,725,000 ms is 62 minutes,
  // printed as "1 h 2 min". Hours are not wrapped at 24, and less than a minute prints "0 min".
  const std::uint64_t minutos = ms / 60'000;
  if (ms >= 3'600'000) return fmt::format("{} h {} min", ms / 3'600'000, minutos % 60);
  return fmt::format("{} min", minutos);
}

std::string formatar_ghz(std::uint32_t mhz) {
  // Dividing by 1000.0 keeps the fraction: 3600 gives 3.6 and prints "3.60 GHz", where
  // whole-number division would give 3.
  return virgula_fora_do_ingles(fmt::format("{:.2f} GHz", mhz / 1000.0));
}

std::vector<SecaoSistema> montar_secoes(const FatosSistema& f, std::string_view versao) {
  std::vector<SecaoSistema> r;
  const std::string nenhuma = s(msg("nenhuma", "none", "ninguna"));

  r.push_back({"Nodi", {{s(msg("Versão", "Version", "Versión")), std::string(versao)}}});
  {
    SecaoSistema sec{s(msg("Sistema", "System", "Sistema")), {}};
    sec.linhas.push_back({s(msg("Sistema", "System", "Sistema")), f.sistema.nome.value_or("Linux")});
    if (f.sistema.versao) sec.linhas.push_back({s(msg("Versão", "Version", "Versión")), *f.sistema.versao});
    sec.linhas.push_back({"Build", f.sistema.nucleo.empty() ? "0" : f.sistema.nucleo});
    sec.linhas.push_back({s(msg("Arquitetura", "Architecture", "Arquitectura")), "64 bits"});
    sec.linhas.push_back(
        {s(msg("Ligado há", "Uptime", "Tiempo encendido")), formatar_ligado(f.sistema.ligado_ms)});
    r.push_back(std::move(sec));
  }
  {
    SecaoSistema sec{s(msg("Processador", "Processor", "Procesador")), {}};
    sec.linhas.push_back({s(msg("Modelo", "Model", "Modelo")),
                          f.processador.modelo.value_or(s(msg("desconhecido", "unknown", "desconocido")))});
    // A count of 0 means it is not known, and the line is left out.
    if (f.processador.threads) sec.linhas.push_back({"Threads", std::to_string(f.processador.threads)});
    if (f.processador.mhz)
      sec.linhas.push_back({s(msg("Frequência", "Frequency", "Frecuencia")), formatar_ghz(*f.processador.mhz)});
    r.push_back(std::move(sec));
  }
  {
    SecaoSistema sec{s(msg("Memória", "Memory", "Memoria")), {}};
    // Without memory facts the section stays empty and is removed at the end.
    if (const auto& m = f.memoria) {
      sec.linhas.push_back({"Total", formatar_gb(m->total)});
      sec.linhas.push_back(
          {s(msg("Em uso", "In use", "En uso")), fmt::format("{} ({}%)", formatar_gb(m->total - m->livre), m->carga)});
      sec.linhas.push_back({s(msg("Livre", "Free", "Libre")), formatar_gb(m->livre)});
    }
    r.push_back(std::move(sec));
  }
  {
    SecaoSistema sec{s(msg("Vídeo", "Video", "Video")), {}};
    for (const auto& a : f.adaptadores) {
      if (a.software) continue;
      // The first adapter that is not software gets the main label. The test relies on the section
      // being empty, so the monitors must be added after the adapters.
      const std::string rotulo = sec.linhas.empty() ? s(msg("Placa", "Graphics card", "Tarjeta"))
                                                    : s(msg("Outra placa", "Other card", "Otra tarjeta"));
      sec.linhas.push_back({rotulo, a.memoria_dedicada >= MEMORIA_DEDICADA_MINIMA
                                        ? fmt::format("{} \u00b7 {}", a.nome, formatar_gb(a.memoria_dedicada))
                                        : a.nome});
    }
    auto monitores = f.monitores;
    // Moves the primary monitor to the front and keeps the others in order: A, B (primary), C
    // becomes B, A, C, labelled as main, 2 and 3. It works on a copy because the facts are const.
    std::stable_partition(monitores.begin(), monitores.end(),
                          [](const plataforma::MonitorSistema& m) { return m.primario; });
    for (std::size_t i = 0; i < monitores.size(); ++i) {
      const auto& m = monitores[i];
      std::string valor = fmt::format("{}\u00d7{}", m.largura, m.altura);
      // A rate of 0 or 1 is not shown as a refresh rate.
      if (m.taxa_hz > 1) valor += fmt::format(" \u00b7 {} Hz", m.taxa_hz);
      // 96 dpi counts as 100%, so 144 dpi gives 144 * 100 / 96 = 150%.
      valor += fmt::format(" \u00b7 {}%", m.dpi * 100 / 96);
      sec.linhas.push_back(
          {i == 0 ? s(msg("Monitor principal", "Main monitor", "Monitor principal")) : fmt::format("Monitor {}", i + 1),
           std::move(valor)});
    }
    r.push_back(std::move(sec));
  }
  {
    SecaoSistema sec{s(msg("Codificador", "Encoder", "Codificador")), {}};
    // Unnamed encoders are skipped. The format string depends on the language at run time, so it
    // needs fmt::runtime in place of the compile-time check.
    for (const auto& c : f.codificadores)
      if (!c.empty())
        sec.linhas.push_back({"H.264", fmt::format(fmt::runtime(msg("{} (placa de vídeo)", "{} (graphics card)",
                                                                    "{} (tarjeta gráfica)")),
                                                   c)});
    if (sec.linhas.empty())
      sec.linhas.push_back(
          {"H.264", s(msg("Software (processador)", "Software (processor)", "Software (procesador)"))});
    r.push_back(std::move(sec));
  }
  {
    SecaoSistema sec{s(msg("Áudio", "Audio", "Audio")), {}};
    // A failed reading and an empty list look the same to the user: one line saying none.
    // Otherwise each device gets a line, and those marked as default get the longer label.
    auto direcao = [&](const Resultado<std::vector<plataforma::DispositivoAudio>>& lista, std::string_view padrao,
                       std::string_view simples) {
      if (!lista || lista->empty()) {
        sec.linhas.push_back({s(simples), nenhuma});
        return;
      }
      for (const auto& e : *lista) sec.linhas.push_back({s(e.padrao ? padrao : simples), e.nome});
    };
    direcao(f.saidas, msg("Saída padrão", "Default output", "Salida predeterminada"), msg("Saída", "Output", "Salida"));
    direcao(f.entradas, msg("Entrada padrão", "Default input", "Entrada predeterminada"),
            msg("Entrada", "Input", "Entrada"));
    r.push_back(std::move(sec));
  }
  {
    SecaoSistema sec{s(msg("Câmera", "Camera", "Cámara")), {}};
    for (const auto& c : f.cameras) sec.linhas.push_back({"Webcam", c.nome});
    if (sec.linhas.empty()) sec.linhas.push_back({"Webcam", nenhuma});
    r.push_back(std::move(sec));
  }

  // Only the memory and video sections can be empty here; the others add at least one line.
  std::erase_if(r, [](const SecaoSistema& sec) { return sec.linhas.empty(); });
  return r;
}

std::vector<SecaoSistema> coletar_info_sistema(std::string_view versao) {
  FatosSistema f;
  f.sistema = plataforma::ler_sistema_operacional();
  f.processador = plataforma::ler_processador();
  f.memoria = plataforma::ler_memoria();
  f.adaptadores = plataforma::listar_adaptadores_video();
  f.monitores = plataforma::listar_monitores_sistema();
  f.codificadores = plataforma::codificadores_h264_hardware();
  // The audio results are stored with their error, if any, and montar_secoes decides what to show
  // for it.
  f.saidas = plataforma::listar_dispositivos_audio(plataforma::FluxoAudio::Saida);
  f.entradas = plataforma::listar_dispositivos_audio(plataforma::FluxoAudio::Entrada);
  // The same enumeration the webcam capture uses; none when it fails.
  if (auto cameras = plataforma::provedor_video()->enumerar()) f.cameras = std::move(*cameras);
  return montar_secoes(f, versao);
}

}  // namespace nodi
