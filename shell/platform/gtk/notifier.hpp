// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include "corvana/shell/services.hpp"
#include "glib_handles.hpp"

namespace corvana::shell::gtk {

class DbusNotifier final : public Notifier {
  public:
    // connection may be null (no session bus): notifications are then dropped.
    explicit DbusNotifier(GDBusConnection* connection) : connection_(retain(connection)) {}
    void notify(const std::string& title, const std::string& body) override;

  private:
    ObjectPtr<GDBusConnection> connection_;
};

} // namespace corvana::shell::gtk
