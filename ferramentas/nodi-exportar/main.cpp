// nodi-exportar: runs the real export job on a project folder, headless, and
// prints each progress message on its own line as the page would get it.
//   nodi-exportar PASTA [--formato mp4|gif] [--altura N] [--fps N]
//                 [--qualidade rascunho|padrao|alta|maxima] [--arquivo SAIDA]
//                 [--cancelar-apos N] [--estimar] [--destino mp4|gif]
//                 [--pasta-projetos PASTA] [--idioma pt|en|es]
//                 [--quadro SEGUNDOS --png SAIDA.png]
// --estimar prints the estimate; --destino the proposed destination in
// --pasta-projetos (else the project's parent folder); --cancelar-apos
// cancels once a message reports at least N frames done; --quadro writes
// the one frame showing that source instant (at --altura) as a PNG. The exit code is 0
// for "concluido", 2 for "cancelado", 1 otherwise.
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/idioma.h"
#include "captura/video.h"
#include "editor/abrir.h"
#include "editor/estado_editor.h"
#include "exportacao/instante.h"
#include "exportacao/mod.h"
#include "exportacao/trabalho.h"
#include "json/json.h"
#include "plataforma/memoria.h"
#include "plataforma/png.h"

namespace {

using namespace nodi;

int uso() {
  std::fputs(
      "uso: nodi-exportar PASTA [--formato F] [--altura N] [--fps N] [--qualidade Q] [--arquivo SAIDA]\n"
      "                    [--cancelar-apos N] [--estimar] [--destino F] [--pasta-projetos P] [--idioma I]\n"
      "                    [--quadro SEGUNDOS --png SAIDA.png]\n",
      stderr);
  return 64;
}

void imprimir(const std::string& linha) {
  std::fwrite(linha.data(), 1, linha.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::optional<FormatoExportacao> formato_de(std::string_view t) {
  if (t == "mp4") return FormatoExportacao::mp4;
  if (t == "gif") return FormatoExportacao::gif;
  return std::nullopt;
}

// A whole number that fits 32 bits: a wider one is refused, not wrapped
// (4294967296 read as 0 frames a second).
std::optional<std::uint32_t> u32_de(std::string_view t) {
  std::uint32_t v = 0;
  const auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || fim != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  nodi::plataforma::ajustar_alocador();
  if (argc < 2) return uso();
  const std::string pasta = argv[1];
  Opcoes opcoes{FormatoExportacao::mp4, 1080, 30, QualidadeExportacao::padrao, ""};
  bool estimar = false;
  std::optional<FormatoExportacao> destino;
  std::optional<std::uint64_t> cancelar_apos;
  std::optional<double> quadro;
  std::string png;
  std::string pasta_projetos = std::filesystem::path(pasta).lexically_normal().parent_path().string();
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto valor = [&]() -> std::string_view { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--formato") {
      auto f = formato_de(valor());
      if (!f) return uso();
      opcoes.formato = *f;
    } else if (a == "--altura" || a == "--fps") {
      const auto v = u32_de(valor());
      if (!v) return uso();
      (a == "--fps" ? opcoes.fps : opcoes.altura) = *v;
    } else if (a == "--qualidade") {
      auto q = json::de_texto<QualidadeExportacao>(json::compacto(std::string(valor())));
      if (!q) return uso();
      opcoes.qualidade = *q;
    } else if (a == "--arquivo") {
      opcoes.arquivo = valor();
    } else if (a == "--cancelar-apos") {
      cancelar_apos = std::stoull(std::string(valor()));
    } else if (a == "--quadro") {
      quadro = std::stod(std::string(valor()));
    } else if (a == "--png") {
      png = valor();
    } else if (a == "--estimar") {
      estimar = true;
    } else if (a == "--destino") {
      destino = formato_de(valor());
      if (!destino) return uso();
    } else if (a == "--pasta-projetos") {
      pasta_projetos = valor();
    } else if (a == "--idioma") {
      const std::string_view l = valor();
      IDIOMA_UI = l == "en" ? 1 : l == "es" ? 2 : 0;
    } else {
      return uso();
    }
  }

  auto editor = std::make_shared<EstadoEditor>();
  auto projeto = ler_projeto(pasta);
  if (!projeto) {
    std::fprintf(stderr, "%s\n", projeto.error().texto().c_str());
    return 1;
  }
  // As the editor opens it.
  if (!projeto->gravacoes.empty()) limitar_duracao_pela_midia(pasta, projeto->gravacoes.front());
  if (quadro) {
    if (png.empty()) return uso();
    auto gpu = criar_conjunto_gpu();
    auto q = gpu ? quadro_no_instante(*gpu, pasta, *projeto, opcoes.altura, *quadro)
                 : Resultado<QuadroLido>(std::unexpected(gpu.error()));
    if (!q) {
      std::fprintf(stderr, "%s\n", q.error().texto().c_str());
      return 1;
    }
    for (std::size_t i = 0; i + 3 < q->bgra.size(); i += 4) std::swap(q->bgra[i], q->bgra[i + 2]);
    if (auto r = plataforma::escrever_png_rgba(png, q->largura, q->altura, q->bgra); !r) {
      std::fprintf(stderr, "%s\n", r.error().texto().c_str());
      return 1;
    }
    return 0;
  }

  *editor->aberto.escrever() = ProjetoAberto{pasta, std::move(*projeto), nullptr};

  if (estimar || destino) {
    auto r = estimar ? estimar_exportacao(*editor, nullptr, opcoes)
                     : destino_exportacao(*editor, nullptr, pasta_projetos, *destino);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().texto().c_str());
      return 1;
    }
    imprimir(*r);
    return 0;
  }
  if (opcoes.arquivo.empty()) return uso();

  auto estado = std::make_shared<EstadoExportacao>();
  auto celula = std::make_shared<CelulaGpu>();
  std::mutex trava;
  std::condition_variable fim;
  std::optional<std::string> fase_final;
  CanalProgresso canal = [&](const std::string& m) {
    imprimir(m);
    auto v = json::analisar_valor(m);
    if (!v) return;
    const json::Valor* f = v->campo("fase");
    const std::string fase = f && f->texto() ? *f->texto() : "";
    if (fase == "exportando" && cancelar_apos) {
      const json::Valor* q = v->campo("quadros");
      if (q && q->numero() && q->numero()->como_f64() >= double(*cancelar_apos)) cancelar_exportacao(*estado);
      return;
    }
    if (fase == "exportando") return;
    std::lock_guard l(trava);
    fase_final = fase;
    fim.notify_all();
  };
  auto r = exportar(*editor, nullptr, estado, opcoes, canal, [celula] { return dispositivo_gpu(*celula); });
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().texto().c_str());
    return 1;
  }
  std::unique_lock l(trava);
  fim.wait(l, [&] { return fase_final.has_value(); });
  // The job empties the slot right after its last message.
  l.unlock();
  for (int i = 0; i < 200 && estado->cancelar.copia(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  esperar_exportacoes();
  return *fase_final == "concluido" ? 0 : *fase_final == "cancelado" ? 2 : 1;
}
