#include "services.hpp"

namespace corvana::server {

Services::Services(const std::filesystem::path& database_file, ServiceOptions options)
    : store(database_file), accounts(store, options.clock, options.accounts) {
    accounts.prune_expired_tokens();
}

} // namespace corvana::server
