/*
 * Tracks open connections without keeping them alive: the registry holds weak pointers, and each
 * connection holds the registry and removes itself on destruction.
 */
#include "http/connection.hpp"

namespace corvana::server::http {

Connection::Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<ConnectionRegistry> registry)
    : executor(socket.get_executor()), stream(std::move(socket)), registry_(std::move(registry)) {}

Connection::~Connection() {
    registry_->remove(this);
}

void ConnectionRegistry::add(const std::shared_ptr<Connection>& connection) {
    const std::scoped_lock lock{mutex_};
    connections_.emplace(connection.get(), connection);
}

void ConnectionRegistry::remove(const Connection* connection) {
    const std::scoped_lock lock{mutex_};
    connections_.erase(connection);
}

// The strong references let the caller work without the mutex. Dropping a connection's last
// reference runs remove(), which locks mutex_, so that must not happen under this lock.
std::vector<std::shared_ptr<Connection>> ConnectionRegistry::snapshot() const {
    std::vector<std::shared_ptr<Connection>> alive;
    const std::scoped_lock lock{mutex_};
    for (const auto& [key, weak] : connections_) {
        if (auto connection = weak.lock()) {
            alive.push_back(std::move(connection));
        }
    }
    return alive;
}

} // namespace corvana::server::http
