#pragma once
// A project folder made for export tests: a colour-coded screen video
// (frame k has red 16 (k mod 16) + 8, green 16 (k div 16) + 8, blue 128;
// or, `parado`, every frame that of frame 0),
// written like a recording (fragmented MP4, no B-frames), optionally a tone
// (or short bursts at given times in silence) as the system audio, and
// projeto.json with the given edit.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "editor/projeto.h"

namespace nodi::teste {

struct Fixture {
  double segundos = 6.0;
  std::uint32_t largura = 320, altura = 180, fps = 30;
  bool audio = true;
  bool quadros_b = false;
  bool parado = false;
  std::vector<double> estalos;  // with audio: 5 ms bursts of 1 kHz at these source times, else a tone
  Edicao edicao;
};

inline bool criar_projeto(const std::filesystem::path& pasta, const Fixture& f, std::string nome = "Aula 1") {
  std::filesystem::create_directories(pasta / "midia");
  const std::string video = (pasta / "midia/tela.mp4").string();
  const std::string cmd = fmt::format(
      "ffmpeg -v error -y -f lavfi -i \"color=s={}x{}:r={}:d={},format=rgb24,geq=r='16*mod({}\\,16)+8':"
      "g='16*floor({}/16)+8':b=128\" -c:v libx264 -preset ultrafast {} -g {} -pix_fmt yuv420p "
      "-movflags +frag_keyframe+empty_moov+default_base_moof '{}'",
      f.largura, f.altura, f.fps, f.segundos, f.parado ? "0" : "N", f.parado ? "0" : "N",
      f.quadros_b ? "-bf 3" : "-bf 0", f.fps, video);
  if (std::system(cmd.c_str()) != 0) return false;
  Gravacao g;
  g.id = "g1";
  g.alvo = AlvoMonitor{0, "m"};
  g.duracao = f.segundos;
  g.tela = {"midia/tela.mp4", f.largura, f.altura, f.fps, std::uint64_t(std::llround(f.segundos * f.fps)),
            "software"};
  if (f.audio) {
    const std::string wav = (pasta / "midia/sistema.wav").string();
    std::string fonte = fmt::format("sine=f=440:r=48000:d={}", f.segundos);
    if (!f.estalos.empty()) {
      std::string soma;
      for (double t : f.estalos)
        soma += fmt::format("{}between(t\\,{}\\,{})*sin(2*PI*1000*(t-{}))", soma.empty() ? "" : "+", t, t + 0.005, t);
      fonte = fmt::format("aevalsrc='0.5*({})':s=48000:d={}", soma, f.segundos);
    }
    const std::string a = fmt::format("ffmpeg -v error -y -f lavfi -i \"{}\" -ac 2 -c:a pcm_s16le '{}'", fonte, wav);
    if (std::system(a.c_str()) != 0) return false;
    g.sistema = MidiaAudio{"midia/sistema.wav", "teste", 2, 48'000};
  }
  Projeto p;
  p.versao = 1;
  p.nome = std::move(nome);
  p.criado = "2026-01-01T00:00:00";
  p.gravacoes.push_back(std::move(g));
  p.edicao = f.edicao;
  return bool(salvar_projeto(p, pasta.string()));
}

// The source frame index a decoded colour codes.
inline int indice_da_cor(int r, int g) {
  return int(std::lround((r - 8) / 16.0)) + 16 * int(std::lround((g - 8) / 16.0));
}

}  // namespace nodi::teste
