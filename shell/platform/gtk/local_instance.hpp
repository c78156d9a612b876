// The single-instance guard where no session bus is reachable (GApplication then treats every start
// as the first): the first instance holds a lock file and listens on a Unix socket beside it; a later
// start connects to that socket, which brings the first instance's window forward.
#pragma once

#include "glib_handles.hpp"

#include <functional>
#include <string>

namespace corvana::shell::gtk {

class LocalInstance {
  public:
    enum class Claim {
        first,       // this process holds the guard and hears of later starts
        signalled,   // another instance holds it and has been told of this start
        no_answer,   // another instance holds it but cannot be reached (reason on stderr)
        unavailable, // the guard cannot be set up here (reason on stderr)
    };

    // Called on the main loop for each later start, with the launcher's startup notification id
    // (empty when it had none).
    using LaterStart = std::function<void(const std::string& startup_id)>;

    explicit LocalInstance(LaterStart on_later_start);
    ~LocalInstance();
    LocalInstance(const LocalInstance&) = delete;
    LocalInstance& operator=(const LocalInstance&) = delete;

    // The lock and the socket are `directory`/`name`.lock and .socket; the directory is made (0700)
    // when missing.
    Claim claim(const std::string& directory, const std::string& name);

  private:
    bool listen();
    void on_connection(GSocketConnection* connection);

    LaterStart on_later_start_;
    int lock_fd_ = -1;
    std::string socket_path_;
    ObjectPtr<GSocketService> service_;
    ObjectPtr<GCancellable> cancellable_; // pending reads of later starts end with this object
};

} // namespace corvana::shell::gtk
