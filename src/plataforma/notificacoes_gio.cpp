/*
 * Sends a desktop notification through GIO's asynchronous D-Bus calls. The request first moves to
 * the main thread, then asks for the session bus; one callback builds the Notify call and a second
 * collects its result. A failure is not reported to the caller: it goes to a log line shared by
 * the whole process.
 */
#include "plataforma/notificacoes.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/registrar.h"
#include "plataforma/principal.h"

namespace nodi::plataforma {

namespace {

std::atomic<bool> avisado{false};

void avisar_uma_vez(const char* motivo) {
  // exchange returns the previous value, so when several threads fail together just one of them
  // logs; later reasons are dropped.
  if (!avisado.exchange(true)) registrar(std::string("notifications unavailable: ") + motivo);
}

// A server that does not answer must not hold anything up.
constexpr int ESPERA_MS = 2000;

}  // namespace

void notificar(const std::string& titulo, const std::string& corpo) {
  // The bus callbacks run on the main loop, whoever asks.
  if (!na_thread_principal()) {
    // The strings are captured by copy because the caller's may be gone when the task runs.
    no_principal([titulo, corpo] { notificar(titulo, corpo); });
    return;
  }
  // Without an address GIO would try to autolaunch a bus through X11.
  const char* endereco = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!endereco || !*endereco) {
    avisar_uma_vez("no session bus");
    return;
  }
  // This copy outlives the function; the callback's unique_ptr frees it on each way out.
  auto* texto = new std::pair<std::string, std::string>(titulo, corpo);
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::pair<std::string, std::string>> t(
            static_cast<std::pair<std::string, std::string>*>(p));
        GError* e = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &e);
        if (!bus) {
          avisar_uma_vez(e ? e->message : "no session bus");
          if (e) g_error_free(e);
          return;
        }
        GVariantBuilder acoes, dicas;
        g_variant_builder_init(&acoes, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&dicas, G_VARIANT_TYPE("a{sv}"));
        // g_variant_new consumes both builders, and the call takes over the floating args, so none
        // is released here. The 0 replaces no earlier notice and -1 leaves the expiry to the
        // server.
        GVariant* args = g_variant_new("(susssasa{sv}i)", "Nodi", 0u, "", t->first.c_str(), t->second.c_str(),
                                       &acoes, &dicas, -1);
        g_dbus_connection_call(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, ESPERA_MS, nullptr,
            [](GObject* o, GAsyncResult* r, gpointer) {
              GError* e2 = nullptr;
              GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(o), r, &e2);
              if (v) g_variant_unref(v);
              if (e2) {
                avisar_uma_vez(e2->message);
                g_error_free(e2);
              }
            },
            nullptr);
        g_object_unref(bus);
      },
      texto);
}

}  // namespace nodi::plataforma
