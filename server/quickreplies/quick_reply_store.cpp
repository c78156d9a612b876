/*
 * Holds the SQL for the quick_replies table and the default set. Each function works on the
 * Database it is given and opens no transaction itself, so the caller decides what is done
 * together. Every statement is bound to a tenant, including those that look up an id. Both lists
 * share one SELECT and one row reader, and seeding goes through the ordinary insert.
 */
#include "quickreplies/quick_reply_store.hpp"

#include <array>
#include <string_view>

namespace corvana::server::quickreplies {

namespace {

using store::Statement;

// The order here becomes the sort order of a seeded tenant.
constexpr std::array default_replies{
    DefaultReply{"开场", "问候", "您好，很高兴为您服务，请问有什么可以帮您？"},
    DefaultReply{"开场", "稍等", "好的，请您稍等，我马上为您查询。"},
    DefaultReply{
        "售后", "退货流程",
        "您可以在「我的订单」中选择该订单，点击「申请售后」并填写原因，审核通过后按页面地址寄回即可。"},
    DefaultReply{"售后", "退款时效", "退款审核通过后原路退回，微信、支付宝通常 1–3 个工作日到账。"},
    DefaultReply{"物流", "催发货", "已为您催促仓库尽快发货，发货后您会收到带物流单号的短信。"},
    DefaultReply{"告别", "结束语", "感谢您的耐心，如还有其他问题随时联系我们，祝您生活愉快！"},
};

// Leaves room between the defaults for replies an administrator slots in.
constexpr std::int64_t default_sort_step = 10;

// read_replies fetches these columns by position, so a change here must be made there too. The
// text ends inside the WHERE clause so that callers can append a further AND or the ORDER BY.
constexpr std::string_view reply_select =
    "SELECT id, category, title, content, sort, active, usage_count FROM quick_replies WHERE tenant_id = ?";

std::vector<QuickReply> read_replies(Statement& select) {
    std::vector<QuickReply> replies;
    while (select.step()) {
        QuickReply reply;
        reply.id = select.column_int(0);
        reply.form.category = select.column_text(1);
        reply.form.title = select.column_text(2);
        reply.form.content = select.column_text(3);
        reply.form.sort = select.column_int(4);
        reply.form.active = select.column_int(5) != 0;
        reply.usage_count = select.column_int(6);
        replies.push_back(std::move(reply));
    }
    return replies;
}

} // namespace

// The span points at the constant array above, so it stays valid for the whole run.
std::span<const DefaultReply> default_quick_replies() {
    return default_replies;
}

std::vector<QuickReply> all_quick_replies(Database& db, TenantId tenant) {
    // The id settles ties, so replies with equal sort keep a steady order.
    Statement select{db, std::string(reply_select) + " ORDER BY sort, id"};
    select.bind(1, tenant.value);
    return read_replies(select);
}

std::vector<QuickReply> enabled_quick_replies(Database& db, TenantId tenant) {
    Statement select{db, std::string(reply_select) + " AND active = 1 ORDER BY sort, id"};
    select.bind(1, tenant.value);
    return read_replies(select);
}

std::int64_t insert_quick_reply(Database& db, TenantId tenant, const QuickReplyForm& form, std::int64_t now) {
    Statement insert{db, "INSERT INTO quick_replies (tenant_id, category, title, content, sort, active,"
                         " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    // A new reply starts with the same created_at and updated_at; later changes move only
    // updated_at.
    insert.bind(1, tenant.value)
        .bind(2, form.category)
        .bind(3, form.title)
        .bind(4, form.content)
        .bind(5, form.sort)
        .bind(6, form.active ? 1 : 0)
        .bind(7, now)
        .bind(8, now);
    return insert.returned_id();
}

bool update_quick_reply(Database& db, TenantId tenant, std::int64_t id, const QuickReplyForm& form,
                        std::int64_t now) {
    Statement update{db,
                     "UPDATE quick_replies SET category = ?, title = ?, content = ?, sort = ?, active = ?,"
                     " updated_at = ? WHERE id = ? AND tenant_id = ?"};
    // The numbers follow the question marks in the text: here id and tenant come last, while the
    // insert has the tenant first.
    update.bind(1, form.category)
        .bind(2, form.title)
        .bind(3, form.content)
        .bind(4, form.sort)
        .bind(5, form.active ? 1 : 0)
        .bind(6, now)
        .bind(7, id)
        .bind(8, tenant.value);
    update.run();
    // Ask for the count directly after run(), before another statement on this connection can
    // replace it. Zero means that the tenant has no reply with this id.
    return db.changes() > 0;
}

bool set_quick_reply_active(Database& db, TenantId tenant, std::int64_t id, bool active, std::int64_t now) {
    Statement update{db,
                     "UPDATE quick_replies SET active = ?, updated_at = ? WHERE id = ? AND tenant_id = ?"};
    update.bind(1, active ? 1 : 0).bind(2, now).bind(3, id).bind(4, tenant.value);
    update.run();
    return db.changes() > 0;
}

bool delete_quick_reply(Database& db, TenantId tenant, std::int64_t id) {
    Statement remove{db, "DELETE FROM quick_replies WHERE id = ? AND tenant_id = ?"};
    remove.bind(1, id).bind(2, tenant.value);
    remove.run();
    return db.changes() > 0;
}

std::optional<std::string> use_quick_reply(Database& db, TenantId tenant, std::int64_t id) {
    // One statement tests, counts and reads, so the text returned belongs to the very reply that
    // was counted. A disabled reply matches no row, so its count stays put and the result is
    // nullopt. updated_at is left alone, as a use is not an edit.
    Statement update{db, "UPDATE quick_replies SET usage_count = usage_count + 1"
                         " WHERE id = ? AND tenant_id = ? AND active = 1 RETURNING content"};
    update.bind(1, id).bind(2, tenant.value);
    return update.step() ? std::optional(update.column_text(0)) : std::nullopt;
}

std::int64_t seed_default_quick_replies(Database& db, TenantId tenant, std::int64_t now) {
    // Disabled replies count as well: a tenant with a single disabled one is not seeded.
    Statement any{db, "SELECT EXISTS (SELECT 1 FROM quick_replies WHERE tenant_id = ?)"};
    any.bind(1, tenant.value);
    if (any.step() && any.column_int(0) != 0) {
        return 0;
    }
    std::int64_t sort = 0;
    for (const auto& reply : default_replies) {
        QuickReplyForm form;
        form.category = reply.category;
        form.title = reply.title;
        form.content = reply.content;
        // Steps first, then assigns, so the six defaults get 10, 20 and so on up to 60; a reply
        // with sort 15 lands between the first two.
        form.sort = sort += default_sort_step;
        insert_quick_reply(db, tenant, form, now);
    }
    return static_cast<std::int64_t>(default_replies.size());
}

} // namespace corvana::server::quickreplies
