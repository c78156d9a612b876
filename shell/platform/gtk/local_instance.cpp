/*
 * Decides by a non-blocking file lock whether this process is the first instance, then either
 * listens or reports to the one that does. The lock alone settles who is first; the socket only
 * carries the message. The first instance keeps the lock and accepts connections on the main loop,
 * reading one line from each and passing it to the callback. A later start drops its descriptor,
 * connects, sends its startup id and is done. Pending reads can outlive the object, so their
 * callbacks check for cancellation before they touch it.
 */
#include "local_instance.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <memory>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvana::shell::gtk {
namespace {

// The first instance takes the lock a moment before it listens: a later start waits up to 5 s.
constexpr int connect_attempts = 50;
constexpr gulong connect_interval_us = 100'000;

// The launcher's startup notification id, which lets the first instance take the focus for it.
std::string startup_id_of_this_start() {
    // A variable that is set but empty counts as missing, so the search goes on to the next name.
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        if (const char* id = g_getenv(name); id != nullptr && *id != '\0') {
            return id;
        }
    }
    return {};
}

// Sends one line, the startup id, to the first instance.
bool tell_first_instance(const std::string& socket_path) {
    // Blocks the calling thread while it retries, and keeps only the last attempt's error for the
    // message. A failed write ends the loop at once, since by then the other side did accept.
    auto address = adopt(g_unix_socket_address_new(socket_path.c_str()));
    auto client = adopt(g_socket_client_new());
    ErrorPtr error;
    for (int attempt = 0; attempt < connect_attempts; ++attempt) {
        GError* raw = nullptr;
        auto connection =
            adopt(g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw));
        if (connection) {
            // The newline ends the reader's line, so a start without an id still sends a complete,
            // empty line.
            const auto line = startup_id_of_this_start() + "\n";
            auto* output = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
            if (g_output_stream_write_all(output, line.data(), line.size(), nullptr, nullptr, &raw)) {
                return true;
            }
            error.reset(raw);
            break;
        }
        error.reset(raw);
        g_usleep(connect_interval_us);
    }
    g_printerr("corvana-desk: another instance holds the lock but does not answer on %s: %s\n",
               socket_path.c_str(), error ? error->message : "?");
    return false;
}

} // namespace

LocalInstance::LocalInstance(LaterStart on_later_start)
    : on_later_start_(std::move(on_later_start)), cancellable_(adopt(g_cancellable_new())) {}

// Cancelling comes first: reads still pending then finish as cancelled, from the main loop, after
// this object is gone.
LocalInstance::~LocalInstance() {
    g_cancellable_cancel(cancellable_.get());
    if (service_) {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        g_unlink(socket_path_.c_str()); // before the lock goes, so a new first instance keeps its socket
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);
    }
}

LocalInstance::Claim LocalInstance::claim(const std::string& directory, const std::string& name) {
    const auto lock_path = directory + "/" + name + ".lock";
    socket_path_ = directory + "/" + name + ".socket";
    // The path needs room for its terminating NUL, hence >=: with the 108 bytes of Linux, 107
    // characters are the longest that pass.
    if (socket_path_.size() >= sizeof(sockaddr_un::sun_path)) {
        g_printerr("corvana-desk: the instance socket path is too long: %s\n", socket_path_.c_str());
        return Claim::unavailable;
    }
    if (g_mkdir_with_parents(directory.c_str(), 0700) != 0) {
        g_printerr("corvana-desk: cannot create %s: %s\n", directory.c_str(), std::strerror(errno));
        return Claim::unavailable;
    }
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this process ends. The lock file itself stays on disk: removing it could let
    // two processes lock different files under one name.
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_printerr("corvana-desk: cannot open %s: %s\n", lock_path.c_str(), std::strerror(errno));
        return Claim::unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock_fd_ = fd; // held until this object goes; the system releases it if the process dies
        return listen() ? Claim::first : Claim::unavailable;
    }
    // Saved before close, which may overwrite errno. EWOULDBLOCK means that another process holds
    // the lock; other values are real failures.
    const int lock_error = errno;
    close(fd);
    if (lock_error != EWOULDBLOCK) {
        g_printerr("corvana-desk: cannot lock %s: %s\n", lock_path.c_str(), std::strerror(lock_error));
        return Claim::unavailable;
    }
    return tell_first_instance(socket_path_) ? Claim::signalled : Claim::no_answer;
}

bool LocalInstance::listen() {
    g_unlink(socket_path_.c_str()); // left by an instance that died: the lock says none runs
    service_ = adopt(g_socket_service_new());
    auto address = adopt(g_unix_socket_address_new(socket_path_.c_str()));
    GError* raw = nullptr;
    // Binding creates the socket file and fails if the path exists, so the unlink above has to
    // come first.
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
        ErrorPtr error(raw);
        g_printerr("corvana-desk: cannot listen on %s: %s\n", socket_path_.c_str(), error->message);
        // An empty service_ tells the destructor that there is no socket to close or unlink.
        service_.reset();
        return false;
    }
    g_signal_connect(
        service_.get(), "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) -> gboolean {
            static_cast<LocalInstance*>(self)->on_connection(connection);
            return TRUE;
        }),
        this);
    g_socket_service_start(service_.get());
    return true;
}

void LocalInstance::on_connection(GSocketConnection* connection) {
    struct PendingRead {
        LocalInstance* self;
        ObjectPtr<GSocketConnection> connection;
        ObjectPtr<GDataInputStream> input;
    };
    // The signal only lends the connection, so the read holds its own reference until its callback
    // has run.
    auto read = std::make_unique<PendingRead>(
        PendingRead{this, retain(connection),
                    adopt(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))))});
    // Fetched before the call because read.release() is one of its arguments and arguments have no
    // fixed order of evaluation.
    auto* input = read->input.get();
    g_data_input_stream_read_line_async(
        input, G_PRIORITY_DEFAULT, cancellable_.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back what release() gave up, so each way out frees the stream and the
            // connection.
            const std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
            GError* raw = nullptr;
            CharPtr line(
                g_data_input_stream_read_line_finish_utf8(pending->input.get(), result, nullptr, &raw));
            ErrorPtr error(raw);
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                return; // the guard is gone
            }
            // A connection that closes without a line, or sends invalid UTF-8, still counts as a
            // later start, with an empty id.
            pending->self->on_later_start_(line ? line.get() : "");
        },
        read.release());
}

} // namespace corvana::shell::gtk
