/*
 * Applies the ticket rules around the store's SQL. Input is trimmed and checked first, then each
 * operation runs inside one read or write on the store, where the tenant's own ticket or
 * conversation is looked up before anything depends on it. Writes change the ticket and append its
 * log entry together, using a single clock reading. Reads come back with ids only and are
 * completed with names and the overdue flag before they leave.
 */
#include "tickets/ticket_service.hpp"

#include "accounts/account_store.hpp"
#include "chat/session_lookup.hpp"
#include "domain_error.hpp"
#include "form_rules.hpp"
#include "tickets/ticket_store.hpp"
#include "utf8.hpp"

#include <map>
#include <utility>

namespace corvana::server::tickets {

namespace {

constexpr int list_limit = 500;
constexpr std::size_t max_title_chars = 200;
constexpr std::size_t max_content_chars = 5000;
constexpr std::size_t max_name_chars = 64;
constexpr std::size_t max_phone_chars = 32;
constexpr std::size_t max_note_chars = 500;

// Trims before checking, so a title of blanks counts as empty and surrounding blanks do not use up
// the length limit.
TicketForm checked(TicketForm form) {
    form.title = trim(form.title);
    form.content = trim(form.content);
    form.customer_name = trim(form.customer_name);
    form.customer_phone = trim(form.customer_phone);
    form.session_id = trim(form.session_id);
    if (form.title.empty()) {
        throw DomainError(Failure::invalid, "工单标题不能为空");
    }
    check_length(form.title, max_title_chars, "工单标题");
    check_length(form.content, max_content_chars, "工单内容");
    check_length(form.customer_name, max_name_chars, "客户姓名");
    check_length(form.customer_phone, max_phone_chars, "客户电话");
    return form;
}

// Both sides are in seconds: an urgent ticket, allowed 4 hours, opened at 1000 is due at 1000 +
// 14400 = 15400.
std::int64_t deadline_from(std::int64_t now, Priority priority) {
    return now + sla_allowance(priority).count();
}

// The names people go by (the nickname, else the username; "" for nobody), each looked up once.
class PeopleNames {
  public:
    explicit PeopleNames(store::Database& db) : db_(db) {}

    // The reference stays valid while more names are added, because std::map does not move its
    // entries. A user who is not found is remembered as "", so that lookup is not repeated either.
    const std::string& of(std::optional<auth::UserId> user) {
        if (!user) {
            return nobody_;
        }
        auto [known, added] = names_.try_emplace(user->value);
        if (added) {
            if (const auto found = accounts::find_user(db_, *user)) {
                known->second = found->nickname.empty() ? found->username : found->nickname;
            }
        }
        return known->second;
    }

  private:
    store::Database& db_;
    std::map<std::int64_t, std::string> names_;
    std::string nobody_;
};

// Completes a stored ticket with its assignee's name and whether it is overdue at `now`.
void complete(Ticket& ticket, PeopleNames& names, std::int64_t now) {
    ticket.assignee_name = names.of(ticket.assignee);
    // The comparison is strict: a ticket due exactly at `now` is not overdue yet. One that is
    // resolved or closed is not overdue, however old its deadline.
    ticket.sla_overdue = ticket.sla_due_at && *ticket.sla_due_at < now && is_pending(ticket.status);
}

// One PeopleNames serves the whole list, so 500 tickets shared by three assignees cost three user
// lookups.
std::vector<Ticket> completed(store::Database& db, std::vector<Ticket> tickets, std::int64_t now) {
    PeopleNames names{db};
    for (auto& ticket : tickets) {
        complete(ticket, names, now);
    }
    return tickets;
}

} // namespace

TicketService::TicketService(store::Store& store, Clock clock) : store_(store), clock_(std::move(clock)) {}

std::vector<Ticket> TicketService::list(const auth::Caller& caller, TicketQuery query) {
    // A search of blanks becomes "", which the query takes as no text filter.
    query.text = trim(query.text);
    return store_.read([&](store::Database& db) {
        return completed(db, list_tickets(db, caller.tenant(), query, list_limit), now());
    });
}

TicketDetail TicketService::find(const auth::Caller& caller, std::int64_t id) {
    return store_.read([&](store::Database& db) {
        // The tenant is checked here; ticket_logs below goes by the ticket id alone.
        auto found = find_ticket(db, caller.tenant(), id);
        if (!found) {
            throw DomainError(Failure::not_found, unknown_ticket);
        }
        PeopleNames names{db};
        TicketDetail detail{std::move(*found), ticket_logs(db, id)};
        complete(detail.ticket, names, now());
        for (auto& log : detail.logs) {
            log.operator_name = names.of(log.operator_id);
        }
        return detail;
    });
}

std::int64_t TicketService::create(const auth::Caller& caller, TicketForm form) {
    // Checked before the write begins, so a bad form never takes hold of the store.
    const auto checked_form = checked(std::move(form));
    return store_.write([&](store::Database& db) {
        auto ticket = checked_form; // filled in afresh should the write run again
        // Looked up in the same write as the insert, and within the caller's tenant, so a
        // conversation of another tenant counts as unknown. What the form states wins over the
        // conversation's data.
        if (!ticket.session_id.empty()) {
            const auto customer = chat::session_customer(db, caller.tenant(), ticket.session_id);
            if (!customer) {
                throw DomainError(Failure::invalid, "关联会话不存在");
            }
            if (ticket.customer_name.empty()) {
                ticket.customer_name = customer->name;
            }
            if (ticket.customer_phone.empty()) {
                ticket.customer_phone = customer->phone;
            }
        }
        // Read once, so that the creation time, the deadline and the first log entry agree.
        const auto at = now();
        const auto created =
            insert_ticket(db, caller.tenant(), ticket, deadline_from(at, ticket.priority), at);
        insert_ticket_log(db, created, "create", caller.user_id, "", at);
        return created;
    });
}

void TicketService::move(const auth::Caller& caller, std::int64_t id, TicketStatus to, std::string note) {
    note = trim(note);
    check_length(note, max_note_chars, "备注");
    store_.write([&](store::Database& db) {
        const auto ticket = find_ticket(db, caller.tenant(), id);
        if (!ticket) {
            throw DomainError(Failure::not_found, unknown_ticket);
        }
        const auto from = ticket->status;
        // An unchanged status is allowed and yields "update": the note is logged while assignee
        // and deadline stay as they are.
        const auto action = transition_action(from, to);
        if (!action) {
            throw DomainError(Failure::conflict, "工单不能从「" + std::string(label(from)) + "」流转到「" +
                                                     std::string(label(to)) + "」");
        }
        const auto at = now();
        StatusChange change;
        change.status = to;
        // Without the `from != to` test, adding a note to a ticket in progress would hand it over
        // to whoever wrote the note.
        if (from != to && to == TicketStatus::processing) {
            change.assignee = caller.user_id;
        }
        // The deadline counts from the reopening, not the creation: a high priority ticket
        // reopened at 50000 is due at 50000 + 28800 = 78800. Its assignee is kept.
        if (from != to && to == TicketStatus::open) {
            change.sla_due_at = deadline_from(at, ticket->priority);
        }
        // This update goes by id alone; the find_ticket call above is what confines it to the
        // caller's tenant.
        change_ticket(db, id, change, at);
        insert_ticket_log(db, id, *action, caller.user_id, note, at);
    });
}

std::vector<Ticket> TicketService::of_customer(const auth::Caller& caller,
                                               const std::vector<std::string>& session_ids,
                                               std::string_view phone, int limit) {
    return store_.read([&](store::Database& db) {
        return completed(db, tickets_of(db, caller.tenant(), session_ids, phone, limit), now());
    });
}

} // namespace corvana::server::tickets
