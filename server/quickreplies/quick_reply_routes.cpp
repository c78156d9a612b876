#include "quickreplies/quick_reply_routes.hpp"

#include "desk/desk_routes.hpp"
#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "quickreplies/quick_reply_store.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::quickreplies {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

constexpr const char* unknown_reply = "话术不存在";

constexpr std::size_t max_content_chars = 2000;
constexpr std::size_t max_title_chars = 64;
constexpr std::size_t max_category_chars = 32;
constexpr std::int64_t max_sort = 9999;

json reply_json(const QuickReply& reply) {
    return {{"id", reply.id},
            {"category", reply.form.category},
            {"title", reply.form.title},
            {"content", reply.form.content},
            {"sort", reply.form.sort},
            {"active", reply.form.active},
            {"usage_count", reply.usage_count}};
}

// The form of a created or rewritten reply; absent members take their defaults.
QuickReplyForm form_of(const json& body) {
    QuickReplyForm form;
    form.category = http::trimmed_text(body, "category");
    form.title = http::trimmed_text(body, "title");
    form.content = http::trimmed_text(body, "content");
    form.sort = http::optional_int_field(body, "sort").value_or(0);
    form.active = http::optional_bool_field(body, "active").value_or(true);
    if (form.content.empty()) {
        throw DomainError(Failure::invalid, "话术内容不能为空");
    }
    http::check_length(form.content, max_content_chars, "话术内容");
    http::check_length(form.title, max_title_chars, "标题");
    http::check_length(form.category, max_category_chars, "分类");
    if (form.sort < 0 || form.sort > max_sort) {
        throw DomainError(Failure::invalid, "排序应为 0 到 9999 的整数");
    }
    return form;
}

std::int64_t reply_id(const RequestContext& request) {
    const auto id = http::numeric_id(request.param("id"));
    if (!id) {
        throw DomainError(Failure::not_found, unknown_reply);
    }
    return *id;
}

// A body that names only whether the reply is enabled (an `id` may come along) just toggles it.
bool is_toggle(const json& body) {
    return body.contains("active") && std::ranges::none_of(body.items(), [](const auto& member) {
               return member.key() != "active" && member.key() != "id";
           });
}

http::Response ok(const json& body = {{"ok", true}}) {
    return http::json_response(HttpStatus::ok, body);
}

} // namespace

void add_quick_reply_routes(auth::GuardedRouter& routes, store::Store& store, desk::ReplyService& desk,
                            Clock clock) {
    const auto staff = auth::roles::tenant_staff;
    const auto admin = auth::roles::tenant_admin;
    const auto now = [clock] { return to_unix_seconds(clock()); };
    // Console writes only; the workbench's reads and uses are agents at work.
    const audit::Audited audited{"quick_replies"};

    // One path, two readers: the workbench's grouped list of enabled replies, and with all=1 the
    // console's flat list of every reply.
    routes.get("/api/agent/quick-replies", staff,
               [&store, &desk](const RequestContext& request, const Caller& caller) {
                   const auto all = request.query("all");
                   if (!all || (*all != "1" && *all != "true")) {
                       return http::ordered_json_response(
                           HttpStatus::ok, desk::quick_replies_json(desk.quick_replies(caller)));
                   }
                   const auto replies = store.read(
                       [&](store::Database& db) { return all_quick_replies(db, caller.tenant()); });
                   json items = json::array();
                   for (const auto& reply : replies) {
                       items.push_back(reply_json(reply));
                   }
                   return ok(items);
               });

    routes.post(
        "/api/agent/quick-replies", admin,
        [&store, now](const RequestContext& request, const Caller& caller) {
            const auto form = form_of(request.json_object());
            const auto id = store.write(
                [&](store::Database& db) { return insert_quick_reply(db, caller.tenant(), form, now()); });
            return ok({{"id", id}});
        },
        audited);

    routes.put(
        "/api/agent/quick-replies/{id}", admin,
        [&store, now](const RequestContext& request, const Caller& caller) {
            const auto id = reply_id(request);
            const auto body = request.json_object();
            bool found = false;
            if (is_toggle(body)) {
                const auto active = http::bool_field(body, "active");
                found = store.write([&](store::Database& db) {
                    return set_quick_reply_active(db, caller.tenant(), id, active, now());
                });
            } else {
                const auto form = form_of(body);
                found = store.write([&](store::Database& db) {
                    return update_quick_reply(db, caller.tenant(), id, form, now());
                });
            }
            if (!found) {
                throw DomainError(Failure::not_found, unknown_reply);
            }
            return ok();
        },
        audited);

    routes.del(
        "/api/agent/quick-replies/{id}", admin,
        [&store](const RequestContext& request, const Caller& caller) {
            const auto id = reply_id(request);
            const bool found =
                store.write([&](store::Database& db) { return delete_quick_reply(db, caller.tenant(), id); });
            if (!found) {
                throw DomainError(Failure::not_found, unknown_reply);
            }
            return ok();
        },
        audited);

    routes.post(
        "/api/agent/quick-replies/seed-default", admin,
        [&store, now](const RequestContext&, const Caller& caller) {
            return ok(store.write(
                [&](store::Database& db) { return seed_default_quick_replies(db, caller.tenant(), now()); }));
        },
        audited);
}

} // namespace corvana::server::quickreplies
