// Test helper: a notification service that records. It owns org.freedesktop.Notifications on the
// session bus and prints one line "app<TAB>title<TAB>body" per Notify call, in arrival order.
#include "../platform/gtk/glib_handles.hpp"

#include <cstdio>
#include <gio/gio.h>
#include <memory>
#include <string>

namespace {

using namespace corvana::shell::gtk;

// GDBus rejects calls whose arguments do not match these types, so on_call can read the parameters
// by index without checking them.
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

// user_data: the guint32 id of the next notification.
void on_call(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*object_path*/,
             const gchar* /*interface_name*/, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer user_data) {
    // The counter lives in main's frame, which lasts as long as the loop that delivers these
    // calls.
    auto& next_id = *static_cast<guint32*>(user_data);
    const std::string name(method);
    if (name == "Notify") {
        const gchar* app = nullptr;
        const gchar* title = nullptr;
        const gchar* body = nullptr;
        // Arguments 0, 3 and 4 are the program name, title and body; the replaced id and the icon
        // between them are skipped. "&s" borrows the text from parameters, so nothing is freed
        // here.
        g_variant_get_child(parameters, 0, "&s", &app);
        g_variant_get_child(parameters, 3, "&s", &title);
        g_variant_get_child(parameters, 4, "&s", &body);
        std::printf("%s\t%s\t%s\n", app, title, body);
        // Output to a pipe or file is buffered in blocks; without the flush a test reading along
        // would not see the line while the recorder runs.
        std::fflush(stdout);
        // The first call is answered with 1, the next with 2, so each notification gets its own
        // id.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
    } else if (name == "GetCapabilities") {
        // The null entry ends the list, as "^as" expects.
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "recorder", "corvana", "1", "1.2"));
    } else {
        // Of the declared methods only CloseNotification gets here; it has no result, so an empty
        // reply completes it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace

int main() {
    GError* raw = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &raw);
    // Owns the parse error, if there was one, so that the early return frees it too.
    ErrorPtr error(raw);
    if (node == nullptr) {
        return 1;
    }
    // Declared before the connection, so it is released after it.
    auto loop = std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)>(g_main_loop_new(nullptr, FALSE),
                                                                         &g_main_loop_unref);
    auto connection = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!connection) {
        g_dbus_node_info_unref(node);
        return 1;
    }
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    guint32 next_id = 1;
    // Registered before the name is requested, so a client that calls as soon as the name appears
    // finds the object.
    g_dbus_connection_register_object(connection.get(), "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, &next_id, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The ready message goes to stderr to keep stdout for records alone; it appears once the name
    // is held, from when calls reach this process. If another service already owns the name, the
    // lost handler runs instead and ends the loop.
    g_bus_own_name_on_connection(
        connection.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) { std::fprintf(stderr, "recorder: ready\n"); },
        [](GDBusConnection*, const gchar*, gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
        },
        loop.get(), nullptr);
    g_main_loop_run(loop.get());
    return 1; // only a lost name ends the loop
}
