// A media thread's priority: directly where the process may, else through
// RealtimeKit. The daemon here is a stand-in on the test's session bus,
// named as the system bus, that records what it is asked; the calling
// thread gives up CAP_SYS_NICE first (capabilities are per thread), as an
// ordinary user's process has none.
#include "plataforma/prioridade.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nodi::plataforma {
namespace {

// The type letters fix what chamada must unpack: t is an unsigned 64-bit number, u and i are
// 32-bit, unsigned and signed, and x is a signed 64-bit one.
constexpr const char* XML = R"(<node><interface name="org.freedesktop.RealtimeKit1">
<method name="MakeThreadRealtime"><arg type="t" direction="in"/><arg type="u" direction="in"/></method>
<method name="MakeThreadHighPriority"><arg type="t" direction="in"/><arg type="i" direction="in"/></method>
<property name="MaxRealtimePriority" type="i" access="read"/>
<property name="MinNiceLevel" type="i" access="read"/>
<property name="RTTimeUSecMax" type="x" access="read"/>
</interface></node>)";

// One recorded call. valor is signed and 64 bits wide, so it holds both an unsigned real-time
// priority and a negative nice level.
struct Pedido {
  std::string metodo;
  std::uint64_t tid;
  std::int64_t valor;
};

// RealtimeKit's interface on its own thread and main loop; it grants
// nothing itself, it only records.
class FalsoRtkit {
public:
  // Returns only once the name is owned, or once there turns out to be no bus, so a test can call
  // the service at once. The context is made the thread's default before GDBus is used, so that
  // the callbacks arrive in this loop; the object is registered before the name is requested, so
  // no caller finds the name without it.
  FalsoRtkit() {
    t_ = std::thread([this] {
      GMainContext* ctx = g_main_context_new();
      g_main_context_push_thread_default(ctx);
      laco_ = g_main_loop_new(ctx, FALSE);
      GError* e = nullptr;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
      if (bus_) {
        GDBusNodeInfo* no = g_dbus_node_info_new_for_xml(XML, nullptr);
        static const GDBusInterfaceVTable vt{&FalsoRtkit::chamada, &FalsoRtkit::propriedade, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/freedesktop/RealtimeKit1", no->interfaces[0], &vt, this,
                                          nullptr, nullptr);
        g_dbus_node_info_unref(no);
        dono_ = g_bus_own_name_on_connection(
            bus_, "org.freedesktop.RealtimeKit1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer p) { static_cast<FalsoRtkit*>(p)->marcar_pronto(); },
            nullptr, this, nullptr);
      } else {
        // Without a bus no name callback would come, and the constructor would wait for ever.
        marcar_pronto();
      }
      if (e) g_error_free(e);
      g_main_loop_run(laco_);
      if (dono_) g_bus_unown_name(dono_);
      if (bus_) g_object_unref(bus_);
      g_main_loop_unref(laco_);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    // laco_ is set before pronto_ changes under the mutex, so the destructor can read it once this
    // wait is over.
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return pronto_; });
  }
  // Joining the thread ends the callbacks, which hold a pointer to this object, before its members
  // are destroyed.
  ~FalsoRtkit() {
    g_main_loop_quit(laco_);
    t_.join();
  }
  // Gives a copy made under the lock, since the service thread may add to the list at any time.
  std::vector<Pedido> pedidos() {
    std::lock_guard l(m_);
    return pedidos_;
  }

private:
  void marcar_pronto() {
    {
      std::lock_guard l(m_);
      pronto_ = true;
    }
    cv_.notify_all();
  }
  // Runs on the service thread; p is the object given at registration. The second argument is read
  // into a 32-bit variable, as its D-Bus type demands, and widened afterwards. The request is
  // stored before the reply is sent, so a caller that has its answer also finds the record.
  static void chamada(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* metodo,
                      GVariant* args, GDBusMethodInvocation* inv, gpointer p) {
    auto* f = static_cast<FalsoRtkit*>(p);
    Pedido pd{metodo, 0, 0};
    if (std::string(metodo) == "MakeThreadRealtime") {
      guint32 v = 0;
      g_variant_get(args, "(tu)", &pd.tid, &v);
      pd.valor = v;
    } else {
      gint32 v = 0;
      g_variant_get(args, "(ti)", &pd.tid, &v);
      pd.valor = v;
    }
    {
      std::lock_guard l(f->m_);
      f->pedidos_.push_back(pd);
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
  static GVariant* propriedade(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nome,
                               GError**, gpointer) {
    const std::string n = nome;
    if (n == "MaxRealtimePriority") return g_variant_new_int32(20);
    if (n == "MinNiceLevel") return g_variant_new_int32(-15);
    return g_variant_new_int64(200'000);
  }

  std::thread t_;
  GMainLoop* laco_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint dono_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool pronto_ = false;
  std::vector<Pedido> pedidos_;
};

// Clears CAP_SYS_NICE from the calling thread's effective set.
bool largar_cap_sys_nice() {
  // Version 3 splits the capability bits over two 32-bit words, hence two data entries, and pid 0
  // means the calling thread. The current sets are read first, so that only this bit changes:
  // CAP_SYS_NICE is 23, so it is bit 23 of word 0.
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct d[2]{};
  if (syscall(SYS_capget, &h, d) != 0) return false;
  d[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &h, d) == 0;
}

TEST(Prioridade, WithoutTheRightToRaiseItselfAThreadAsksRealtimeKit) {
  const char* sessao = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!sessao) GTEST_SKIP() << "needs the test session bus";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", sessao, 1);
  FalsoRtkit rtkit;
  rlimit antes{};
  getrlimit(RLIMIT_RTTIME, &antes);
  struct Caso {
    Prioridade p;
    const char* metodo;
    std::int64_t valor;
  };
  for (const Caso k : {Caso{Prioridade::Alta, "MakeThreadHighPriority", -11},
                       Caso{Prioridade::TempoReal, "MakeThreadRealtime", 5}}) {
    SCOPED_TRACE(k.metodo);
    std::uint64_t tid = 0;
    bool elevado = false;
    // Each case gets a new thread, because giving up the capability and being raised both last as
    // long as the thread. After join(), tid and elevado can be read without a lock.
    std::thread([&] {
      ASSERT_TRUE(largar_cap_sys_nice());
      tid = std::uint64_t(syscall(SYS_gettid));
      elevado = elevar_thread_atual(k.p);
    }).join();
    EXPECT_TRUE(elevado);
    // The list keeps growing over both cases, so the latest entry is the one that belongs to this
    // thread.
    const auto p = rtkit.pedidos();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().metodo, k.metodo);
    EXPECT_EQ(p.back().tid, tid);
    EXPECT_EQ(p.back().valor, k.valor);
  }
  // The daemon raises only a process whose real-time threads cannot run
  // away: its CPU-time limit is at most the daemon's.
  rlimit l{};
  // RLIMIT_RTTIME belongs to the whole process, so the limit set from a finished thread is still
  // visible here.
  getrlimit(RLIMIT_RTTIME, &l);
  EXPECT_EQ(l.rlim_max, rlim_t(200'000));
  setrlimit(RLIMIT_RTTIME, &antes);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// The address names a socket that does not exist, so no connection can be made. elevado starts as
// true, so the test cannot pass if the thread stops before the call.
TEST(Prioridade, WithoutABusNothingChangesAndNothingFails) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nodi-sem-barramento", 1);
  bool elevado = true;
  int nice_antes = 0, nice_depois = 0;
  std::thread([&] {
    ASSERT_TRUE(largar_cap_sys_nice());
    // On Linux, getpriority with a thread id gives the nice level of that one thread.
    nice_antes = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    elevado = elevar_thread_atual(Prioridade::Alta);
    nice_depois = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
  }).join();
  EXPECT_FALSE(elevado);
  EXPECT_EQ(nice_antes, nice_depois);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace nodi::plataforma
