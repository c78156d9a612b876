/*
 * Puts an item object and its menu on the session bus and offers them to whichever tray host is
 * running. create() builds the object and exports it: first the item, then the menu, then the bus
 * name, and last a watch that registers the item when a watcher appears. From then on the host
 * drives it, reading properties and calling methods that run the show and quit actions. GLib holds
 * plain pointers to the tray for these callbacks, so the destructor has to withdraw them. A new
 * tooltip is stored first and then announced.
 */
#include "tray.hpp"

#include "corvana/shell/commands.hpp"
#include "corvana/shell/config.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvana::shell::gtk {
namespace {

// Registration sends only the bus name, so hosts look for the item under this fixed path.
constexpr const char* item_path = "/StatusNotifierItem";
// Used both to export the menu and as the Menu property, which is how a host finds it; the two
// must agree.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls and property reads against this description before the handlers run.
// A property added here also needs a branch in property().
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewToolTip"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as the item's pixmaps: ARGB32 in network byte order, a few sizes.
GVariant* icon_pixmaps(GdkPixbuf* icon) {
    // Returns a floating variant for the caller to consume. Each size is scaled from the original
    // icon to a square, so an icon that is not square gets stretched.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (const int size : {16, 22, 32, 48, 64}) {
        auto scaled = adopt(gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
        // The loop below reads four bytes per pixel, so an icon without an alpha channel adds no
        // pixmaps and the array stays empty.
        if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4) {
            continue;
        }
        const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
        const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
        const auto side = static_cast<std::size_t>(size);
        std::vector<guchar> argb;
        argb.reserve(side * side * 4);
        for (std::size_t y = 0; y < side; ++y) {
            for (std::size_t x = 0; x < side; ++x) {
                // Rows may be padded, so the row offset uses the stride and not the width. With a
                // stride of 64, the pixel at x = 2, y = 1 starts at byte 1 * 64 + 2 * 4 = 72.
                const guchar* p = pixels + y * stride + x * 4;
                // The pixbuf stores R, G, B, A and the item wants A first: opaque red 255, 0, 0,
                // 255 becomes 255, 255, 0, 0. Writing single bytes gives network order on any
                // machine.
                argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
            }
        }
        // The array is copied into the variant, so argb may go at the end of the round. Size 16
        // gives 16 * 16 * 4 = 1024 bytes.
        g_variant_builder_add(&pixmaps, "(ii@ay)", size, size,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&pixmaps);
}

// The returned pointer is borrowed and lasts as long as the parent keeps the item. data is stored
// as it is, so it must outlive the menu.
GObject* add_menu_item(GObject* root, std::string_view label, void (*on_activate)(GObject*, guint, gpointer),
                       gpointer data) {
    auto* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(label).c_str());
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activate), data);
    dbusmenu_menuitem_child_append(DBUSMENU_MENUITEM(root), item);
    g_object_unref(item); // the parent holds it
    return G_OBJECT(item);
}

} // namespace

// The process id keeps the names of several running programs apart: process 4242 gets
// org.kde.StatusNotifierItem-4242-1.
SniTray::SniTray(GDBusConnection* connection, GdkPixbuf* icon, Actions actions)
    : connection_(retain(connection)), icon_(retain(icon)), actions_(std::move(actions)),
      tooltip_(tray_tooltip(0)), bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1") {}

std::unique_ptr<SniTray> SniTray::create(GDBusConnection* connection, GdkPixbuf* icon, Actions actions) {
    if (connection == nullptr || icon == nullptr) {
        g_printerr("corvana-desk: the tray icon needs a session bus and the program icon\n");
        return nullptr;
    }
    auto tray = std::make_unique<SniTray>(connection, icon, std::move(actions));
    // On failure the half-built tray is destroyed here; its destructor skips the steps whose ids
    // are still 0.
    if (!tray->export_item()) {
        return nullptr;
    }
    return tray;
}

// Item and menu are exported before the name is requested and the watcher is told, so a host that
// reacts at once finds both.
bool SniTray::export_item() {
    GError* raw = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &raw);
    if (node == nullptr) {
        ErrorPtr error(raw);
        g_printerr("corvana-desk: tray interface: %s\n", error->message);
        return false;
    }
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
            if (g_strcmp0(method, "Activate") == 0) {
                static_cast<SniTray*>(self)->actions_.show();
            }
            // Methods other than Activate do nothing but still get an empty reply, or the caller
            // would wait for its timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
           gpointer self) -> GVariant* { return static_cast<SniTray*>(self)->property(name); },
        nullptr,
        {}};
    object_id_ = g_dbus_connection_register_object(connection_.get(), item_path,
                                                   g_dbus_node_info_lookup_interface(node, item_interface),
                                                   &vtable, this, nullptr, &raw);
    // The registration keeps its own reference to the interface description, so the node can go
    // whether or not it succeeded.
    g_dbus_node_info_unref(node);
    if (object_id_ == 0) {
        ErrorPtr error(raw);
        g_printerr("corvana-desk: the tray icon cannot be exported: %s\n", error->message);
        return false;
    }

    menu_server_ = adopt(G_OBJECT(dbusmenu_server_new(menu_path)));
    menu_root_ = adopt(G_OBJECT(dbusmenu_menuitem_new()));
    add_menu_item(
        menu_root_.get(), config::menu_show_text,
        [](GObject*, guint, gpointer self) { static_cast<SniTray*>(self)->actions_.show(); }, this);
    add_menu_item(
        menu_root_.get(), config::menu_quit_text,
        [](GObject*, guint, gpointer self) { static_cast<SniTray*>(self)->actions_.quit(); }, this);
    dbusmenu_server_set_root(DBUSMENU_SERVER(menu_server_.get()), DBUSMENU_MENUITEM(menu_root_.get()));

    name_id_ = g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                            nullptr, nullptr, nullptr, nullptr);
    // A tray host may start after us: register whenever a watcher appears.
    watcher_id_ = g_bus_watch_name_on_connection(
        connection_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            // Also runs when a watcher is already there at the start, so no separate first
            // registration is needed, and runs again after a watcher restarts.
            static_cast<SniTray*>(self)->register_with_watcher();
        },
        nullptr, this, nullptr);
    return true;
}

// The reply callback gets no pointer to the tray, so it may arrive after the tray is gone.
void SniTray::register_with_watcher() {
    g_dbus_connection_call(
        connection_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
        g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* raw = nullptr;
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw)) {
                g_variant_unref(reply);
            }
            ErrorPtr dropped(raw); // the host shows the item or not; nothing to do
        },
        nullptr);
}

// Returns a floating variant that the caller takes over. GDBus turns away undeclared names
// beforehand and each declared one has a branch, so bus reads do not reach the final null.
GVariant* SniTray::property(const char* name) const {
    const std::string key(name);
    if (key == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (key == "Id") {
        return g_variant_new_string(std::string(config::tray_id).c_str());
    }
    if (key == "Title") {
        return g_variant_new_string(std::string(config::product_name).c_str());
    }
    if (key == "Status") {
        return g_variant_new_string("Active");
    }
    if (key == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (key == "IconName") {
        return g_variant_new_string("");
    }
    if (key == "IconPixmap") {
        return icon_pixmaps(icon_.get());
    }
    if (key == "ToolTip") {
        // The tooltip text travels as the structure's title, its third field. The empty pixmap
        // array needs an explicit element type because there is no element to infer it from.
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             tooltip_.c_str(), "");
    }
    if (key == "ItemIsMenu") {
        // False tells the host that a left click should call Activate instead of opening the menu.
        return g_variant_new_boolean(FALSE);
    }
    if (key == "Menu") {
        return g_variant_new_object_path(menu_path);
    }
    return nullptr;
}

void SniTray::set_tooltip(const std::string& text) {
    // Stored before the signals go out, because a host answers NewToolTip by reading the property
    // again.
    tooltip_ = text;
    g_dbus_connection_emit_signal(connection_.get(), nullptr, item_path, item_interface, "NewToolTip",
                                  nullptr, nullptr);
    // Clients that cache properties follow this standard signal instead of NewToolTip. It carries
    // the new value, so the list of invalidated names stays empty.
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "ToolTip", property("ToolTip"));
    g_dbus_connection_emit_signal(
        connection_.get(), nullptr, item_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}@as)", item_interface, &changed, g_variant_new_strv(nullptr, 0)), nullptr);
}

SniTray::~SniTray() {
    // The watch goes first, so that no registration starts while the rest is being withdrawn. An
    // id of 0 means that export_item() did not get that far.
    if (watcher_id_ != 0) {
        g_bus_unwatch_name(watcher_id_);
    }
    if (name_id_ != 0) {
        g_bus_unown_name(name_id_);
    }
    if (object_id_ != 0) {
        g_dbus_connection_unregister_object(connection_.get(), object_id_);
    }
    // Waits until queued messages, such as the release of the name, are written; otherwise they
    // could be lost if the process exits right after.
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

} // namespace corvana::shell::gtk
