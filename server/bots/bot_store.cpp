/*
 * Reads and writes a tenant's rows in bots, each statement limited to the tenant passed in. Reads
 * share one column list and one row reader; writes turn the two text lists into JSON and number a
 * bot that becomes a default. Update reads the old row before it writes, and delete changes two
 * tables, so each needs to run inside a single write transaction of the caller.
 */
#include "bots/bot_store.hpp"

#include "store/text_list.hpp"

namespace corvana::server::bots {

namespace {

using store::Statement;

// read_bot reads these by position, so a column added or moved here has to move there too. The
// subquery gives 0 for a bot without entries, which therefore still appears in the list.
constexpr const char* bot_columns =
    "SELECT b.id, b.name, b.description, b.channel_types, b.routing_keywords, b.is_default, b.default_order,"
    " b.active, (SELECT COUNT(*) FROM knowledge_items k WHERE k.bot_id = b.id AND k.tenant_id = b.tenant_id)"
    " FROM bots b";

Bot read_bot(const Statement& row) {
    Bot bot;
    bot.id = row.column_int(0);
    bot.form.name = row.column_text(1);
    bot.form.description = row.column_text(2);
    bot.form.channel_types = store::text_list_from_json(row.column_text(3));
    bot.form.routing_keywords = store::text_list_from_json(row.column_text(4));
    bot.form.is_default = row.column_int(5) != 0;
    bot.default_order = row.column_int(6);
    bot.form.active = row.column_int(7) != 0;
    bot.qa_count = row.column_int(8);
    return bot;
}

// After every default the tenant has made so far.
std::int64_t next_default_order(Database& db, TenantId tenant) {
    // The maximum covers all the tenant's bots, including those no longer default, so the result
    // is above every number still held. A tenant without bots gets 1; orders 0, 2 and 5 give 6.
    Statement select{db, "SELECT COALESCE(MAX(default_order), 0) + 1 FROM bots WHERE tenant_id = ?"};
    select.bind(1, tenant.value);
    select.step();
    return select.column_int(0);
}

} // namespace

std::vector<Bot> all_bots(Database& db, TenantId tenant) {
    Statement select{db, std::string(bot_columns) + " WHERE b.tenant_id = ? ORDER BY b.id"};
    select.bind(1, tenant.value);
    std::vector<Bot> bots;
    while (select.step()) {
        bots.push_back(read_bot(select));
    }
    return bots;
}

std::optional<Bot> find_bot(Database& db, TenantId tenant, std::int64_t id) {
    Statement select{db, std::string(bot_columns) + " WHERE b.tenant_id = ? AND b.id = ?"};
    select.bind(1, tenant.value).bind(2, id);
    return select.step() ? std::optional(read_bot(select)) : std::nullopt;
}

std::int64_t insert_bot(Database& db, TenantId tenant, const BotForm& form, std::int64_t now) {
    Statement insert{db, "INSERT INTO bots (tenant_id, name, description, channel_types, routing_keywords,"
                         " is_default, default_order, active, created_at, updated_at)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"};
    // A bot that is not a default starts at order 0, below the numbers next_default_order gives.
    insert.bind(1, tenant.value)
        .bind(2, form.name)
        .bind(3, form.description)
        .bind(4, store::text_list_to_json(form.channel_types))
        .bind(5, store::text_list_to_json(form.routing_keywords))
        .bind(6, form.is_default ? 1 : 0)
        .bind(7, form.is_default ? next_default_order(db, tenant) : 0)
        .bind(8, form.active ? 1 : 0)
        .bind(9, now)
        .bind(10, now);
    return insert.returned_id();
}

bool update_bot(Database& db, TenantId tenant, std::int64_t id, const BotForm& form, std::int64_t now) {
    const auto current = find_bot(db, tenant, id);
    if (!current) {
        return false;
    }
    // Only the step from non-default to default takes a new number. Saving a bot that is already a
    // default keeps its place, and one that stops being a default keeps its old number until it is
    // made a default again.
    const auto order = !form.is_default           ? current->default_order
                       : current->form.is_default ? current->default_order
                                                  : next_default_order(db, tenant);
    Statement update{db, "UPDATE bots SET name = ?, description = ?, channel_types = ?, routing_keywords = ?,"
                         " is_default = ?, default_order = ?, active = ?, updated_at = ?"
                         " WHERE tenant_id = ? AND id = ?"};
    update.bind(1, form.name)
        .bind(2, form.description)
        .bind(3, store::text_list_to_json(form.channel_types))
        .bind(4, store::text_list_to_json(form.routing_keywords))
        .bind(5, form.is_default ? 1 : 0)
        .bind(6, order)
        .bind(7, form.active ? 1 : 0)
        .bind(8, now)
        .bind(9, tenant.value)
        .bind(10, id);
    update.run();
    return true;
}

bool delete_bot(Database& db, TenantId tenant, std::int64_t id) {
    // The DELETE runs last so that db.changes() reports on the bot and not on the entries released
    // here.
    Statement release{db, "UPDATE knowledge_items SET bot_id = NULL WHERE tenant_id = ? AND bot_id = ?"};
    release.bind(1, tenant.value).bind(2, id);
    release.run();
    Statement remove{db, "DELETE FROM bots WHERE tenant_id = ? AND id = ?"};
    remove.bind(1, tenant.value).bind(2, id);
    remove.run();
    return db.changes() > 0;
}

} // namespace corvana::server::bots
