// The tray icon: a StatusNotifierItem on the session bus with its menu over dbusmenu.
#pragma once

#include "corvana/shell/services.hpp"
#include "glib_handles.hpp"

#include <functional>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>
#include <string>

namespace corvana::shell::gtk {

class SniTray final : public Tray {
  public:
    struct Actions {
        std::function<void()> show; // left click and the menu's "显示主窗口"
        std::function<void()> quit; // the menu's "退出"
    };

    // Null with a message on stderr when the item cannot be exported.
    static std::unique_ptr<SniTray> create(GDBusConnection* connection, GdkPixbuf* icon, Actions actions);
    SniTray(GDBusConnection* connection, GdkPixbuf* icon, Actions actions); // not exported yet: use create()
    ~SniTray() override;
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    void set_tooltip(const std::string& text) override;

  private:
    bool export_item();
    GVariant* property(const char* name) const;
    void register_with_watcher();

    ObjectPtr<GDBusConnection> connection_;
    ObjectPtr<GdkPixbuf> icon_;
    Actions actions_;
    std::string tooltip_;
    std::string bus_name_;
    guint object_id_ = 0;
    guint name_id_ = 0;
    guint watcher_id_ = 0;
    ObjectPtr<GObject> menu_server_; // DbusmenuServer
    ObjectPtr<GObject> menu_root_;   // DbusmenuMenuitem
};

} // namespace corvana::shell::gtk
