#include "notifier.hpp"

#include "corvana/shell/config.hpp"

#include <string>

namespace corvana::shell::gtk {

void DbusNotifier::notify(const std::string& title, const std::string& body) {
    if (!connection_) {
        return;
    }
    const std::string name(config::product_name);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(config::application_id));
    // Calls on one connection are sent in call order, so notifications arrive in order too.
    g_dbus_connection_call(
        connection_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss@asa{sv}i)", name.c_str(), 0U, config::icon_name, title.c_str(), body.c_str(),
                      g_variant_new_strv(nullptr, 0), &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* raw = nullptr;
            if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw)) {
                g_variant_unref(reply);
            }
            ErrorPtr dropped(raw); // no notification service or notifications refused: nothing to report
        },
        nullptr);
}

} // namespace corvana::shell::gtk
