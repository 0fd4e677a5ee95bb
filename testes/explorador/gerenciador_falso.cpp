// A stand-in for the desktop's file manager on the session bus: owns
// org.freedesktop.FileManager1, answers ShowItems and ShowFolders, and
// appends "<method> <uri>" per call to the file named by argv[1]. Prints
// "pronto" once the name is owned.
#include <gio/gio.h>

#include <cstdio>

namespace {

// Serves two bus methods and turns each call into lines of text that a test can read back. main
// parses the XML and runs the main loop; once connected, the object is exported before the name is
// granted, so a client that finds the name also finds the object. Calls then reach chamada on that
// loop, while losing the name or the bus ends the process with status 1.
const char* INTERFACE = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";

const char* registro = nullptr;

void chamada(GDBusConnection*, const char*, const char*, const char*, const char* metodo, GVariant* params,
             GDBusMethodInvocation* inv, gpointer) {
  GVariantIter* uris = nullptr;
  const char* inicio = nullptr;
  // The "as" iterator is allocated here and must be freed; "&s" only borrows text owned by params.
  g_variant_get(params, "(as&s)", &uris, &inicio);
  // The file is written and closed before the reply, so a caller that waits for the reply can read
  // it at once.
  if (FILE* f = std::fopen(registro, "a")) {
    const char* uri;
    while (g_variant_iter_next(uris, "&s", &uri)) std::fprintf(f, "%s %s\n", metodo, uri);
    std::fclose(f);
  }
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(inv, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  registro = argv[1];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTERFACE, nullptr);
  GMainLoop* laco = g_main_loop_new(nullptr, FALSE);
  static const GDBusInterfaceVTable vtable = {chamada, nullptr, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* c, const char*, gpointer i) {
        g_dbus_connection_register_object(c, "/org/freedesktop/FileManager1",
                                          static_cast<GDBusNodeInfo*>(i)->interfaces[0], &vtable, nullptr, nullptr,
                                          nullptr);
      },
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("pronto\n");
        // Stdout is fully buffered on a pipe, so without the flush a parent waiting for this line
        // would block.
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer) { std::exit(1); }, info, nullptr);
  g_main_loop_run(laco);
  return 0;
}
