// corvana-server: the reference backend and the origin that serves the web build.

#include "accounts/provisioning.hpp"
#include "chat/demo_content.hpp"
#include "http/server.hpp"
#include "llm/model_settings.hpp"
#include "log.hpp"
#include "routes.hpp"
#include "services.hpp"
#include "settings.hpp"

#include <boost/asio/signal_set.hpp>
#include <corvana/assets.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace corvana::server;

// The name is copied because getenv() needs a terminated string, which a string_view does not
// promise. A variable that is set but empty gives "", not nullopt.
std::optional<std::string> process_environment(std::string_view name) {
    // Read once at start-up on the main thread, before any other thread exists.
    const char* value = std::getenv(std::string(name).c_str()); // NOLINT(concurrency-mt-unsafe): see above
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::string url_of(const asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    // An IPv6 address contains colons itself, so it needs brackets to keep the port apart from it.
    const auto host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return "http://" + host + ":" + std::to_string(endpoint.port());
}

// Answers of hundreds of kilobytes (an agent's list of a thousand conversations) are built from
// blocks of that size: malloc's defaults give such blocks back to the system when they are freed
// (mmap, or trimming the top of a worker's heap), and every answer then faults its pages in anew,
// which cost a fifth of the list's time. Blocks up to 4 MiB come from the heap, and up to 16 MiB
// free at its top stay there.
void keep_freed_blocks() {
    constexpr int mmap_threshold = 4 << 20;
    constexpr int trim_threshold = 16 << 20;
    ::mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    ::mallopt(M_TRIM_THRESHOLD, trim_threshold);
}

} // namespace

int main(int argc, char** argv) {
    keep_freed_blocks();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = parse_settings(args, process_environment);
    if (parsed.help) {
        std::cout << usage();
        return EXIT_SUCCESS;
    }
    if (parsed.routes) {
        Services services{"sqlite::memory:"};
        auth::AccessTable table;
        make_api_router(services, &table);
        std::cout << auth::format_access_table(table);
        return EXIT_SUCCESS;
    }
    if (!parsed.settings) {
        std::cerr << "corvana-server: " << parsed.error << "\n\n" << usage();
        return 2;
    }
    const auto& settings = *parsed.settings;

    std::error_code fs_error;
    std::filesystem::create_directories(settings.data_dir, fs_error);
    if (fs_error) {
        std::cerr << "corvana-server: cannot create data directory " << settings.data_dir << ": "
                  << fs_error.message() << "\n";
        return EXIT_FAILURE;
    }

    try {
        ServiceOptions service_options;
        service_options.accounts.token_ttl = settings.token_ttl;
        if (settings.sms_provider == "demo") {
            service_options.sms_provider = std::make_shared<sms::DemoSmsProvider>();
        }
        if (settings.default_tenant) {
            service_options.chat.default_tenant = auth::TenantId{*settings.default_tenant};
        }
        service_options.uploads_dir = settings.upload_dir.value_or(settings.data_dir / "uploads");
        // A few connections per worker thread, so that one waiting on a lock does not hold up the rest.
        service_options.store.connections = std::size_t{2} * http::ServerOptions{}.worker_threads;
        service_options.secret_key = settings.secret_key.value_or("");
        service_options.secret_key_file = settings.data_dir / "secret.key";
        service_options.outbound.allow_private_targets = settings.allow_private_outbound;
        service_options.platform_model = llm::platform_model(settings);
        Services services{database_url(settings), service_options};

        if (settings.seed_file) {
            const auto report = accounts::apply_seed_file(services.accounts, *settings.seed_file);
            log::info("seed: " + std::to_string(report.tenants_created) + " tenants and " +
                      std::to_string(report.users_created) + " accounts created, " +
                      std::to_string(report.users_present) + " accounts already present");
        }
        std::optional<accounts::DemoOutcome> demo;
        if (settings.demo) {
            demo = accounts::provision_demo(services.accounts, settings.data_dir, settings.demo_password);
            if (const auto tenant = services.accounts.tenant_named(accounts::demo_tenant_name)) {
                if (chat::seed_demo_content(services.store, tenant->id, to_unix_seconds(system_clock()()))) {
                    log::info("demo: knowledge base and chat texts added to " +
                              std::string(accounts::demo_tenant_name));
                }
                if (!settings.default_tenant) {
                    services.chat.set_default_tenant(tenant->id);
                }
            }
        }

        auto handler = std::make_shared<const http::RequestHandler>(
            make_api_router(services), corvana::assets::Table{corvana::assets::embedded_table()},
            http::CorsPolicy{settings.cors_origins}, make_upgrade_routes(services));
        http::ServerOptions options;
        options.endpoint = {asio::ip::make_address(settings.host), settings.port};
        options.trusted_proxies = settings.trusted_proxies;
        http::Server server{options, std::move(handler)};
        const auto endpoint = server.start();

        asio::signal_set signals{server.io_context(), SIGINT, SIGTERM};
        signals.async_wait([&server](const boost::system::error_code& ec, int) {
            if (!ec) {
                server.stop();
            }
        });

        // The first line is what harnesses wait for; the demo passwords go to standard output only.
        std::cout << "corvana-server listening on " << url_of(endpoint) << std::endl;
        if (demo) {
            std::cout << accounts::demo_notice(*demo) << std::flush;
        }
        server.run();
    } catch (const std::exception& error) {
        std::cerr << "corvana-server: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
