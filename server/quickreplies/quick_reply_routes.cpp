/*
 * Turns HTTP requests into QuickReplyService calls and the results into JSON. A handler takes the
 * id from the path and the form from the body, passes them on with the caller, whose tenant limits
 * what the service touches, and wraps the answer with ok() or as ordered JSON. The rules of a form
 * are left to the service; here only an unusable id is refused.
 */
#include "quickreplies/quick_reply_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::quickreplies {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

// The workbench's group for replies without a category.
constexpr const char* general_category = "通用";

json reply_json(const QuickReply& reply) {
    return {{"id", reply.id},
            {"category", reply.form.category},
            {"title", reply.form.title},
            {"content", reply.form.content},
            {"sort", reply.form.sort},
            {"active", reply.form.active},
            {"usage_count", reply.usage_count}};
}

// {category: [{id, title, content}]}, the categories in the order of their first reply.
nlohmann::ordered_json grouped_json(const std::vector<QuickReply>& replies) {
    // ordered_json keeps keys in order of insertion, where plain json would sort them by name.
    // Starting from an object makes a tenant without enabled replies answer {} rather than null.
    auto grouped = nlohmann::ordered_json::object();
    for (const auto& reply : replies) {
        // The first reply of a category creates a null entry, which push_back turns into an array.
        // Replies with the categories "售后", "" and "售后" give "售后" with two entries, then "通用" with
        // one; a reply filed under "通用" by name joins that same group.
        auto& category = grouped[reply.form.category.empty() ? general_category : reply.form.category];
        category.push_back({{"id", reply.id}, {"title", reply.form.title}, {"content", reply.form.content}});
    }
    return grouped;
}

// The form of a created or rewritten reply; absent members take their defaults.
QuickReplyForm form_of(const json& body) {
    QuickReplyForm form;
    form.category = http::text_or_empty(body, "category");
    form.title = http::text_or_empty(body, "title");
    form.content = http::text_or_empty(body, "content");
    form.sort = http::optional_int_field(body, "sort").value_or(0);
    form.active = http::optional_bool_field(body, "active").value_or(true);
    return form;
}

std::int64_t reply_id(const RequestContext& request, const char* unknown = unknown_reply) {
    const auto id = http::numeric_id(request.param("id"));
    // An id that does not parse gets the same not_found as one that no reply has. The use route
    // passes its own text, so both of its failures read alike.
    if (!id) {
        throw DomainError(Failure::not_found, unknown);
    }
    return *id;
}

// A body that names only whether the reply is enabled (an `id` may come along) just toggles it.
bool is_toggle(const json& body) {
    // {"id": 7, "active": false} is a toggle; {"active": false, "sort": 3} is a rewrite, and is
    // refused by the service because it carries no content.
    return body.contains("active") && std::ranges::none_of(body.items(), [](const auto& member) {
               return member.key() != "active" && member.key() != "id";
           });
}

http::Response ok(const json& body = {{"ok", true}}) {
    return http::json_response(HttpStatus::ok, body);
}

} // namespace

// The handlers keep a reference to `replies`, so the service must outlive the routes.
void add_quick_reply_routes(auth::GuardedRouter& routes, QuickReplyService& replies) {
    const auto staff = auth::roles::tenant_staff;
    const auto admin = auth::roles::tenant_admin;
    // Console writes only; the workbench's reads and uses are agents at work.
    const audit::Audited audited{"quick_replies"};

    // One path, two readers: the workbench's grouped list of enabled replies, and with all=1 the
    // console's flat list of every reply.
    routes.get(
        "/api/agent/quick-replies", staff, [&replies](const RequestContext& request, const Caller& caller) {
            const auto all = request.query("all");
            // Other values, such as all=0, get the grouped list too.
            if (!all || (*all != "1" && *all != "true")) {
                return http::ordered_json_response(HttpStatus::ok, grouped_json(replies.enabled(caller)));
            }
            // Made an array up front so that a tenant without replies answers [] and not null.
            json items = json::array();
            for (const auto& reply : replies.all(caller)) {
                items.push_back(reply_json(reply));
            }
            return ok(items);
        });

    routes.post("/api/agent/quick-replies/{id}/use", staff,
                [&replies](const RequestContext& request, const Caller& caller) {
                    return ok({{"content", replies.use(caller, reply_id(request, unusable_reply))}});
                });

    routes.post(
        "/api/agent/quick-replies", admin,
        [&replies](const RequestContext& request, const Caller& caller) {
            return ok({{"id", replies.create(caller, form_of(request.json_object()))}});
        },
        audited);

    routes.put(
        "/api/agent/quick-replies/{id}", admin,
        [&replies](const RequestContext& request, const Caller& caller) {
            // The path alone decides which reply changes; an `id` in the body is ignored.
            const auto id = reply_id(request);
            const auto body = request.json_object();
            if (is_toggle(body)) {
                replies.set_active(caller, id, http::bool_field(body, "active"));
            } else {
                // A rewrite replaces the whole form: a body with only `content` also empties
                // category and title, sets sort to 0 and enables the reply.
                replies.rewrite(caller, id, form_of(body));
            }
            return ok();
        },
        audited);

    routes.del(
        "/api/agent/quick-replies/{id}", admin,
        [&replies](const RequestContext& request, const Caller& caller) {
            replies.remove(caller, reply_id(request));
            return ok();
        },
        audited);

    // Answers a bare number, the count of added replies; 0 when the tenant already had some.
    routes.post(
        "/api/agent/quick-replies/seed-default", admin,
        [&replies](const RequestContext&, const Caller& caller) { return ok(replies.seed_defaults(caller)); },
        audited);
}

} // namespace corvana::server::quickreplies
