/*
 * Opens the project's videos and hands out their decoded samples one by one. The two kinds of
 * video fail differently: a screen video that cannot be opened is an error for the caller, while a
 * webcam video that cannot be opened is logged and left out. ler_amostra keeps the size, stride
 * and end flag in LeitorVideo current, and buscar_leitor makes a finished reader usable again.
 */
#include "exportacao/leitor.h"

#include "base/idioma.h"
#include "base/registrar.h"

namespace nodi {

std::string video_tela_danificado() {
  return std::string(msg("o vídeo de tela deste projeto está danificado",
                         "the screen video of this project is damaged",
                         "el video de pantalla de este proyecto está dañado"));
}

Resultado<LeitorVideo> abrir_leitor_gravacao(plataforma::gpu::ConjuntoGpu*, const std::string& caminho,
                                             bool) {
  auto d = plataforma::DecodificadorVideo::abrir(caminho);
  if (!d)
    return std::unexpected(std::move(d.error()).contexto(
        std::string(msg("abrir gravação", "opening the recording", "abrir la grabación"))));
  LeitorVideo l;
  l.decodificador = std::make_unique<plataforma::DecodificadorVideo>(std::move(*d));
  l.largura = l.decodificador->largura();
  l.altura = l.decodificador->altura();
  // Four bytes per BGRA pixel with no padding: a width of 1,920 gives 7,680.
  l.passo = std::int32_t(l.largura * 4);
  l.fim = false;
  l.caminho = caminho;
  return l;
}

std::optional<LeitorWebcam> abrir_leitor_webcam(plataforma::gpu::ConjuntoGpu* gpu, const std::string& pasta,
                                                const Projeto& projeto) {
  if (projeto.gravacoes.empty()) return std::nullopt;
  const Gravacao& g = projeto.gravacoes.front();
  if (!g.webcam || projeto.edicao.webcam.esconder) return std::nullopt;
  Resultado<LeitorVideo> l =
      arquivo_do_projeto(pasta, g.webcam->arquivo)
          ? abrir_leitor_gravacao(gpu, juntar_caminho(pasta, g.webcam->arquivo), false)
          : Resultado<LeitorVideo>(falha("nome fora do projeto: " + g.webcam->arquivo));
  if (!l) {
    registrar("webcam na exportação: " + l.error().texto());
    return std::nullopt;
  }
  LeitorWebcam w;
  w.leitor = std::move(*l);
  // Set after opening, because ler_amostra uses it to choose the error message.
  w.leitor.webcam = true;
  return w;
}

Resultado<std::optional<Amostra>> ler_amostra(LeitorVideo& leitor) {
  // Once the end is reached the decoder is not asked again until a seek clears the flag.
  if (leitor.fim) return std::optional<Amostra>();
  auto q = leitor.decodificador->proximo();
  if (!q) {
    // A read error still ends the export; the user learns which file is bad.
    if (!leitor.webcam)
      return std::unexpected(std::move(q.error()).contexto(leitor.caminho).contexto(video_tela_danificado()));
    return std::unexpected(
        std::move(q.error()).contexto(std::string(msg("ler quadro", "reading frame", "leer cuadro"))));
  }
  if (!*q) {
    leitor.fim = true;
    return std::optional<Amostra>();
  }
  // A picture of another size updates the reader before it is answered.
  if ((*q)->largura() != leitor.largura || (*q)->altura() != leitor.altura) {
    leitor.largura = (*q)->largura();
    leitor.altura = (*q)->altura();
    leitor.passo = std::int32_t(leitor.largura * 4);
  }
  // Read before the picture is moved out: the braces below evaluate left to right, so q would
  // already be moved from.
  const std::int64_t t = (*q)->tempo();
  return std::optional<Amostra>(Amostra{std::move(**q), t});
}

Resultado<void> buscar_leitor(LeitorVideo& leitor, std::int64_t tempo) {
  auto r = leitor.decodificador->buscar(tempo);
  // Cleared even when the seek fails; the caller learns of that from r.
  leitor.fim = false;
  return r;
}

}  // namespace nodi
