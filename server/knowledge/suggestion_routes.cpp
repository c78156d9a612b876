/*
 * Serves a tenant's suggestions over HTTP: listing them, running the analysis, applying one or
 * ignoring one. The handlers take the tenant from the authenticated caller, leave the work to the
 * service and only shape its result as JSON; a refusal travels as a DomainError. The service is
 * captured by reference, so it must outlive the router. The three routes that change data are
 * registered with the audit tag, the list is not.
 */
#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "knowledge/knowledge_routes.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace corvana::server::knowledge {

namespace {

using auth::Caller;
using http::RequestContext;
using nlohmann::json;

json suggestion_json(const Suggestion& suggestion) {
    return {{"id", suggestion.id},
            {"question", suggestion.question},
            {"frequency", suggestion.frequency},
            {"period_start", iso_time(suggestion.period_start)},
            {"candidate_answer", suggestion.candidate_answer},
            {"suggestion", suggestion.suggestion},
            {"status", suggestion.status}};
}

// An absent and an empty status both mean no filter, so "?status=" lists everything. Any other
// value must equal one of the three words exactly: "Pending" is refused as invalid.
std::optional<std::string> status_filter(const RequestContext& request) {
    constexpr std::array<std::string_view, 3> statuses{"pending", "applied", "ignored"};
    auto status = request.query("status");
    if (status && status->empty()) {
        status.reset();
    }
    if (status && std::ranges::find(statuses, *status) == statuses.end()) {
        throw DomainError(Failure::invalid, "状态无效");
    }
    return status;
}

// An id that does not parse gets the same answer as a well-formed id the tenant does not have.
std::int64_t id_of(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, "建议不存在");
    }
    return *id;
}

} // namespace

void add_suggestion_routes(auth::GuardedRouter& routes, SuggestionService& suggestions) {
    const auto admin = auth::roles::tenant_admin;
    const audit::Audited audited{"suggestions"};

    // One shape for every reader (this list and the dashboard): a JSON array of suggestions.
    routes.get("/api/analytics/suggestions", admin,
               [&suggestions](const RequestContext& request, const Caller& caller) {
                   json items = json::array();
                   for (const auto& suggestion : suggestions.list(caller.tenant(), status_filter(request))) {
                       items.push_back(suggestion_json(suggestion));
                   }
                   return http::json_response(http::Status::ok, items);
               });

    routes.post(
        "/api/analytics/suggestions/generate", admin,
        [&suggestions](const RequestContext&, const Caller& caller) {
            // Counts new suggestions only. A run that merely refreshes pending ones answers 0.
            return http::json_response(http::Status::ok,
                                       {{"created", suggestions.generate(caller.tenant())}});
        },
        audited);

    routes.post(
        "/api/analytics/suggestions/{id}/apply", admin,
        [&suggestions](const RequestContext& request, const Caller& caller) {
            return http::json_response(http::Status::ok,
                                       {{"msg", suggestions.apply(caller.tenant(), id_of(request))}});
        },
        audited);

    routes.post(
        "/api/analytics/suggestions/{id}/ignore", admin,
        [&suggestions](const RequestContext& request, const Caller& caller) {
            // Throws when the suggestion is unknown or already handled, so the ok answer below is
            // reached only after a real change.
            suggestions.ignore(caller.tenant(), id_of(request));
            return http::json_response(http::Status::ok, {{"ok", true}});
        },
        audited);
}

} // namespace corvana::server::knowledge
