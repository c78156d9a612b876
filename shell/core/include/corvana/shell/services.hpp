// The platform services the shell commands act on; one implementation per desktop toolkit.
#pragma once

#include <string>

namespace corvana::shell {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Hands one notification to the desktop's notification service; failures are dropped.
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

class Tray {
  public:
    virtual ~Tray() = default;
    // Replaces the whole tooltip of the tray icon; failures are ignored.
    virtual void set_tooltip(const std::string& text) = 0;
};

} // namespace corvana::shell
