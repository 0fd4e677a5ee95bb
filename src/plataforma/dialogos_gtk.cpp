#include "plataforma/dialogos.h"

#include <gtk/gtk.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "json/json.h"
#include "plataforma/gtk_interno.h"

namespace nodi::plataforma {

namespace {

std::string& arquivo_substituto() {
  static std::string a;
  return a;
}

// The next answer of the stand-in file, logging the request; main thread.
std::optional<std::string> resposta_substituta(std::string_view tipo, const std::string& titulo,
                                               const std::string& texto, std::string_view modo) {
  const std::string& a = arquivo_substituto();
  if (a.empty()) return std::nullopt;
  std::string resto, linha;
  bool tem = false;
  {
    // The inner block closes this reader before the same file is truncated below.
    std::ifstream f(a);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string todo = ss.str();
    // With the lines sim and /tmp/a.png, this request gets sim and /tmp/a.png is left for the next
    // one. A last line without a newline still counts.
    if (const auto n = todo.find('\n'); n != std::string::npos) {
      linha = todo.substr(0, n);
      resto = todo.substr(n + 1);
      tem = true;
    } else if (!todo.empty()) {
      linha = todo;
      tem = true;
    }
  }
  std::ofstream(a, std::ios::trunc) << resto;
  // An empty line and a used-up file both return an empty string; only the log tells them apart,
  // with null for the second.
  std::ofstream(a + ".pedidos", std::ios::app)
      << fmt::format("{{\"tipo\":{},\"titulo\":{},\"texto\":{},\"modo\":{},\"resposta\":{}}}\n",
                     json::compacto(std::string(tipo)), json::compacto(titulo), json::compacto(texto),
                     json::compacto(std::string(modo)), tem ? json::compacto(linha) : std::string("null"));
  return tem ? linha : std::string();
}

}  // namespace

void substituir_dialogos(std::string arquivo) {
  arquivo_substituto() = std::move(arquivo);
}

void mostrar_mensagem(Janela* pai, TipoMensagem tipo, const std::string& titulo, const std::string& texto,
                      std::function<void(bool)> resposta) {
  // Indexed by the enum's value, so the order must match TipoMensagem.
  static constexpr std::string_view TIPOS[] = {"informacao", "aviso", "erro", "pergunta"};
  if (auto r = resposta_substituta(TIPOS[static_cast<int>(tipo)], titulo, texto, "")) {
    // A message that asks nothing also uses up a line, but answers true whatever the line says.
    if (resposta) resposta(tipo != TipoMensagem::pergunta || *r == "sim");
    return;
  }
  GtkMessageType t = GTK_MESSAGE_INFO;
  if (tipo == TipoMensagem::aviso) t = GTK_MESSAGE_WARNING;
  if (tipo == TipoMensagem::erro) t = GTK_MESSAGE_ERROR;
  if (tipo == TipoMensagem::pergunta) t = GTK_MESSAGE_QUESTION;
  // The title is passed through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* d = gtk_message_dialog_new(
      janela_gtk(pai), GTK_DIALOG_MODAL, t,
      tipo == TipoMensagem::pergunta ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", titulo.c_str());
  if (!texto.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", texto.c_str());
  auto* cb = new std::function<void(bool)>(std::move(resposta));
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint r, gpointer p) {
                     // Takes back ownership of the callback, which is freed when the handler
                     // returns.
                     std::unique_ptr<std::function<void(bool)>> f(static_cast<std::function<void(bool)>*>(p));
                     // Destroyed before the callback runs, so a dialog opened from there does not
                     // stack on this one.
                     gtk_widget_destroy(GTK_WIDGET(dlg));
                     if (*f) (*f)(r == GTK_RESPONSE_OK);
                   }),
                   cb);
  gtk_widget_show(d);
}

void escolher_arquivo(Janela* pai, const OpcoesArquivo& o,
                      std::function<void(std::optional<std::string>)> resposta) {
  static constexpr std::string_view MODOS[] = {"abrir", "abrir_pasta", "salvar"};
  if (auto r = resposta_substituta("arquivo", o.titulo, o.caminho_padrao, MODOS[static_cast<int>(o.modo)])) {
    if (resposta) resposta(r->empty() ? std::nullopt : std::optional<std::string>(*r));
    return;
  }
  GtkFileChooserAction acao = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (o.modo == OpcoesArquivo::Modo::abrir_pasta) acao = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (o.modo == OpcoesArquivo::Modo::salvar) acao = GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* n =
      gtk_file_chooser_native_new(o.titulo.c_str(), janela_gtk(pai), acao, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(n);
  for (const auto& f : o.filtros) {
    GtkFileFilter* filtro = gtk_file_filter_new();
    gtk_file_filter_set_name(filtro, f.nome.c_str());
    for (const auto& e : f.extensoes) gtk_file_filter_add_pattern(filtro, ("*." + e).c_str());
    gtk_file_chooser_add_filter(fc, filtro);
  }
  if (!o.caminho_padrao.empty()) {
    if (o.modo == OpcoesArquivo::Modo::salvar) {
      // For /tmp/a.mp4 the chooser starts in /tmp with a.mp4 as the proposed name; the two are set
      // by separate calls.
      gchar* pasta = g_path_get_dirname(o.caminho_padrao.c_str());
      gchar* nome = g_path_get_basename(o.caminho_padrao.c_str());
      gtk_file_chooser_set_current_folder(fc, pasta);
      gtk_file_chooser_set_current_name(fc, nome);
      g_free(pasta);
      g_free(nome);
    } else {
      gtk_file_chooser_set_current_folder(fc, o.caminho_padrao.c_str());
    }
  }
  if (o.modo == OpcoesArquivo::Modo::salvar) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  auto* cb = new std::function<void(std::optional<std::string>)>(std::move(resposta));
  g_signal_connect(n, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint r, gpointer p) {
                     std::unique_ptr<std::function<void(std::optional<std::string>)>> f(
                         static_cast<std::function<void(std::optional<std::string>)>*>(p));
                     std::optional<std::string> escolha;
                     if (r == GTK_RESPONSE_ACCEPT) {
                       // The name can be null for a choice with no local path; escolha then stays
                       // empty, as for a cancel.
                       if (gchar* c = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         escolha = c;
                         g_free(c);
                       }
                     }
                     // Releases the reference from gtk_file_chooser_native_new, held until now
                     // because the chooser must outlive escolher_arquivo.
                     g_object_unref(d);
                     if (*f) (*f)(std::move(escolha));
                   }),
                   cb);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(n));
}

}  // namespace nodi::plataforma
