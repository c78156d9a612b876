/*
 * Keeps one PostgreSQL connection listening on a channel from a thread of its own and reconnects
 * when it is lost. Each new connection first calls listening_, so the owner can fetch what it
 * missed, and then heard_ with the payload of each notification. Both callbacks run on that
 * thread, so a slow one delays further notifications and the stop.
 */
#include "cluster/pg_listener.hpp"

#include "log.hpp"

#include <cerrno>
#include <chrono>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>

namespace corvana::server::cluster {

namespace {

constexpr int poll_milliseconds = 200; // how soon a stop is noticed
constexpr auto reconnect_pause = std::chrono::seconds(1);

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

// A connection that listens on the channel; null when it cannot be had now.
Connection listening(const std::string& url, const std::string& channel) {
    // libpq returns a connection object even when connecting fails; it holds the error text and
    // still has to be finished, which the deleter does on the early return.
    Connection connection{PQconnectdb(url.c_str())};
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        log::error("cluster: cannot connect to listen: " + std::string(PQerrorMessage(connection.get())));
        return nullptr;
    }
    // LISTEN takes an identifier, not a parameter, so the name is quoted, which also preserves its
    // case.
    const std::unique_ptr<char, decltype(&PQfreemem)> name{
        PQescapeIdentifier(connection.get(), channel.data(), channel.size()), &PQfreemem};
    const std::unique_ptr<PGresult, decltype(&PQclear)> result{
        PQexec(connection.get(), ("LISTEN " + std::string(name.get())).c_str()), &PQclear};
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        log::error("cluster: cannot listen: " + std::string(PQerrorMessage(connection.get())));
        return nullptr;
    }
    return connection;
}

// Runs a callback; what it throws is logged, and listening goes on.
template <class Callback> void guarded(const Callback& callback) {
    try {
        callback();
    } catch (const std::exception& error) {
        log::error(std::string("cluster: ") + error.what());
    }
}

} // namespace

PgListener::PgListener(std::string url, std::string channel, std::function<void()> listening,
                       std::function<void(std::string_view payload)> heard)
    : url_(std::move(url)), channel_(std::move(channel)), listening_(std::move(listening)),
      heard_(std::move(heard)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

PgListener::~PgListener() {
    thread_.request_stop();
    thread_.join();
}

void PgListener::run(const std::stop_token& stop) {
    Connection connection;
    while (!stop.stop_requested()) {
        if (!connection) {
            connection = listening(url_, channel_);
            if (!connection) {
                std::this_thread::sleep_for(reconnect_pause);
                continue;
            }
            // Called only once LISTEN is in force: a notification sent while the callback reads
            // waits on the connection, so nothing falls between the two.
            guarded([this] { listening_(); });
        }
        pollfd socket{PQsocket(connection.get()), POLLIN, 0};
        // A timeout or an interrupting signal goes on to the read below, which does not block when
        // there is no input.
        if (::poll(&socket, 1, poll_milliseconds) < 0 && errno != EINTR) {
            connection.reset();
            continue;
        }
        if (PQconsumeInput(connection.get()) == 0 || PQstatus(connection.get()) != CONNECTION_OK) {
            log::error("cluster: listening connection lost: " +
                       std::string(PQerrorMessage(connection.get())));
            connection.reset();
            continue;
        }
        // Emptied completely, because notifications libpq has already buffered would not wake the
        // next poll.
        while (PGnotify* notification = PQnotifies(connection.get())) {
            const std::unique_ptr<PGnotify, decltype(&PQfreemem)> held{notification, &PQfreemem};
            // The payload belongs to `held` and is freed after the call, so a callback that needs
            // it longer must copy it.
            guarded([&] { heard_(held->extra); });
        }
    }
}

} // namespace corvana::server::cluster
