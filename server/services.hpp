// Everything the handlers share: the store and the domain services built on it. One instance lives
// as long as the server; handlers on every worker thread use it.
#pragma once

#include "accounts/accounts.hpp"
#include "clock.hpp"
#include "store/store.hpp"

#include <filesystem>

namespace corvana::server {

struct ServiceOptions {
    accounts::AccountOptions accounts;
    Clock clock = system_clock();
};

struct Services {
    // `database_file`: the SQLite file (<data dir>/corvana.db), or ":memory:".
    explicit Services(const std::filesystem::path& database_file, ServiceOptions options = {});

    store::Store store;
    accounts::Accounts accounts;
};

} // namespace corvana::server
