/*
 * Raises the calling thread, first with direct system calls and, when those are refused, by asking
 * RealtimeKit over a private connection to the system bus. On that second path the daemon's limit
 * is read first, the wanted value is clamped to it, and only then is the raising call made. The
 * bus calls are synchronous and carry a time limit, so the caller waits for the result on its own
 * thread.
 */
#include "plataforma/prioridade.h"

#include <gio/gio.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/registrar.h"

namespace nodi::plataforma {

namespace {

constexpr const char* NOME = "org.freedesktop.RealtimeKit1";
constexpr const char* CAMINHO = "/org/freedesktop/RealtimeKit1";
// A bus or daemon that does not answer must not hold a capture thread up.
constexpr int ESPERA_MS = 1000;
// Well below what sound servers ask for: the capture only has to win over
// ordinary work, not over audio.
constexpr int PRIORIDADE_TEMPO_REAL = 5;
// What a thread asks for when RealtimeKit offers more.
constexpr int NICE_ALTO = -11;

std::atomic<bool> registrado_rt{false}, registrado_alta{false};

// The exchange lets one thread through per kind of priority, even when several start together.
// Only the first outcome of a kind is logged; a different one later stays silent.
void registrar_uma_vez(Prioridade p, const std::string& texto) {
  auto& f = p == Prioridade::TempoReal ? registrado_rt : registrado_alta;
  if (!f.exchange(true)) registrar("prioridade: " + texto);
}

// The kernel's thread id, which setpriority and RealtimeKit both work with; a pthread_t would mean
// nothing to them.
std::uint64_t tid() {
  return std::uint64_t(::syscall(SYS_gettid));
}

bool direto(Prioridade p) {
  if (p == Prioridade::TempoReal) {
    sched_param s{};
    s.sched_priority = PRIORIDADE_TEMPO_REAL;
    // With the reset flag, threads and processes created by this one start with ordinary
    // scheduling instead of inheriting real time.
    return pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &s) == 0;
  }
  // Linux keeps the nice level per thread, so passing a thread id here leaves the rest of the
  // process as it was.
  return setpriority(PRIO_PROCESS, id_t(tid()), NICE_ALTO) == 0;
}

// Releases the connection on each of the early returns below; c stays null when connecting failed.
struct Barramento {
  GDBusConnection* c = nullptr;
  ~Barramento() {
    if (c) g_object_unref(c);
  }
};

// Reads one numeric property of the daemon. Both integer widths are accepted because the
// properties differ in type; a failed call or another type gives none.
std::optional<std::int64_t> propriedade(GDBusConnection* c, const char* nome) {
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(c, NOME, CAMINHO, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", NOME, nome), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, ESPERA_MS, nullptr, &e);
  if (!r) {
    if (e) g_error_free(e);
    return std::nullopt;
  }
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  std::optional<std::int64_t> n;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
    n = g_variant_get_int32(v);
  else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64))
    n = g_variant_get_int64(v);
  g_variant_unref(v);
  g_variant_unref(r);
  return n;
}

// The result is inverted: none means the call succeeded, a string is the reason it did not.
std::optional<std::string> chamar(GDBusConnection* c, const char* metodo, GVariant* args) {
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(c, NOME, CAMINHO, NOME, metodo, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, ESPERA_MS, nullptr, &e);
  if (r) {
    g_variant_unref(r);
    return std::nullopt;
  }
  std::string t = e ? e->message : "?";
  if (e) g_error_free(e);
  return t;
}

}  // namespace

bool elevar_thread_atual(Prioridade p) {
  if (direto(p)) {
    registrar_uma_vez(p, p == Prioridade::TempoReal ? "tempo real direto" : "alta direta");
    return true;
  }
  GError* e = nullptr;
  Barramento b;
  // A private connection: the shared one would keep a thread of GDBus's
  // own for the rest of the process.
  gchar* endereco = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
  if (endereco)
    b.c = g_dbus_connection_new_for_address_sync(
        endereco,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
  g_free(endereco);
  if (!b.c) {
    registrar_uma_vez(p, std::string("sem barramento do sistema (") + (e ? e->message : "?") + ")");
    if (e) g_error_free(e);
    return false;
  }
  // Losing the bus must not end the whole process.
  g_dbus_connection_set_exit_on_close(b.c, FALSE);
  std::optional<std::string> erro;
  if (p == Prioridade::TempoReal) {
    const auto maxima = propriedade(b.c, "MaxRealtimePriority");
    const auto rttime = propriedade(b.c, "RTTimeUSecMax");
    if (!maxima || !rttime || *maxima < 1) {
      registrar_uma_vez(p, "RealtimeKit indisponível");
      return false;
    }
    // RealtimeKit only raises a process that a runaway real-time thread
    // cannot freeze: one with a CPU-time limit at most its own.
    rlimit l{};
    getrlimit(RLIMIT_RTTIME, &l);
    // This limit belongs to the whole process, and without privileges a lowered hard limit cannot
    // be raised again. One already at or below the daemon's maximum is left alone.
    if (l.rlim_max == RLIM_INFINITY || l.rlim_max > rlim_t(*rttime)) {
      l.rlim_cur = l.rlim_max = rlim_t(*rttime);
      if (setrlimit(RLIMIT_RTTIME, &l) != 0) return false;
    }
    // A maximum of 20 gives 5, a maximum of 3 gives 3. The exact width matters, as g_variant_new
    // reads it as a variadic "u".
    const auto prioridade = std::uint32_t(std::min<std::int64_t>(PRIORIDADE_TEMPO_REAL, *maxima));
    erro = chamar(b.c, "MakeThreadRealtime", g_variant_new("(tu)", tid(), prioridade));
  } else {
    const auto minimo = propriedade(b.c, "MinNiceLevel");
    if (!minimo) {
      registrar_uma_vez(p, "RealtimeKit indisponível");
      return false;
    }
    // Lower nice levels are stronger, so the larger number is the one within the limit: a minimum
    // of -15 gives -11, a minimum of -5 gives -5.
    const auto nice = std::int32_t(std::max<std::int64_t>(NICE_ALTO, *minimo));
    erro = chamar(b.c, "MakeThreadHighPriority", g_variant_new("(ti)", tid(), nice));
  }
  if (erro) {
    registrar_uma_vez(p, "RealtimeKit recusou: " + *erro);
    return false;
  }
  registrar_uma_vez(p, p == Prioridade::TempoReal ? "tempo real pelo RealtimeKit" : "alta pelo RealtimeKit");
  return true;
}

}  // namespace nodi::plataforma
