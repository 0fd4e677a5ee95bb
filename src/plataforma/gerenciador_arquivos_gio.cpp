#include "plataforma/gerenciador_arquivos.h"

#include <gio/gio.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

namespace nodi::plataforma {

namespace {

// A file manager that is started by the bus on the first call may take a
// while to answer; beyond this the call counts as failed.
constexpr int LIMITE_DBUS_MS = 10'000;
// xdg-open that finds nothing to open a folder with ends at once with an
// error; one that found a program may stay until that program ends. Still
// running after this long, it counts as having opened the folder.
constexpr auto ESPERA_XDG = std::chrono::seconds(3);
constexpr auto PASSO_XDG = std::chrono::milliseconds(20);

Erro erro_de(GError* e, const char* padrao) {
  Erro r(e && e->message ? e->message : padrao);
  if (e) g_error_free(e);
  return r;
}

Resultado<std::string> uri_de(const std::string& caminho) {
  GError* e = nullptr;
  char* uri = g_filename_to_uri(caminho.c_str(), nullptr, &e);
  if (!uri) return falha(erro_de(e, "invalid path"));
  std::string r = uri;
  g_free(uri);
  return r;
}

Resultado<void> chamar_gerenciador(const char* metodo, const std::string& caminho) {
  auto uri = uri_de(caminho);
  if (!uri) return falha(uri.error());
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) return falha(erro_de(e, "no session bus"));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri->c_str());
  GVariant* r =
      g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", metodo, g_variant_new("(ass)", &uris, ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, LIMITE_DBUS_MS, nullptr, &e);
  g_object_unref(bus);
  if (!r) return falha(erro_de(e, "file manager call failed"));
  g_variant_unref(r);
  return {};
}

}  // namespace

Resultado<void> revelar_item(const std::string& caminho) {
  return chamar_gerenciador("ShowItems", caminho);
}

Resultado<void> mostrar_pasta(const std::string& pasta) {
  return chamar_gerenciador("ShowFolders", pasta);
}

Resultado<void> abrir_pasta_xdg(const std::string& pasta) {
  auto uri = uri_de(pasta);
  if (!uri) return falha(uri.error());
  // No shell between us and the program: the address is one argument.
  char* argv[] = {const_cast<char*>("xdg-open"), uri->data(), nullptr};
  GError* e = nullptr;
  const GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_DO_NOT_REAP_CHILD);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &e))
    return falha(erro_de(e, "cannot start xdg-open"));
  // Its failure is the user's to know (no file manager at all), so its end
  // is awaited a while.
  const auto limite = std::chrono::steady_clock::now() + ESPERA_XDG;
  while (std::chrono::steady_clock::now() < limite) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      g_spawn_close_pid(pid);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return falha(WIFEXITED(status) ? fmt::format("xdg-open failed (exit {})", WEXITSTATUS(status))
                                     : std::string("xdg-open failed"));
    }
    if (r < 0) break;
    std::this_thread::sleep_for(PASSO_XDG);
  }
  // Still running: the main loop reaps it when it ends.
  g_child_watch_add(
      pid, +[](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
  return {};
}

}  // namespace nodi::plataforma
