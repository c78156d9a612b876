/*
 * Serves an agent's own status and skills and builds the administrator's view of the team. Input
 * is checked and cleaned before the store is taken for writing, so a refused request changes
 * nothing. The team view joins three sources by user id: the stored status, the conversations
 * being served and the set of connected desks. The stored status is what the agent chose; only the
 * team view corrects it for a missing connection.
 */
#include "desk/presence_service.hpp"

#include "chat/desk_queries.hpp"
#include "desk/desk_store.hpp"
#include "domain_error.hpp"
#include "utf8.hpp"

#include <algorithm>

namespace corvana::server::desk {

PresenceService::PresenceService(store::Store& store, Clock clock, ConnectedAgents connected,
                                 const DeskOptions& options)
    : store_(store), clock_(std::move(clock)), connected_(std::move(connected)),
      max_skills_(options.max_skills), max_skill_chars_(options.max_skill_chars) {}

AgentStatus PresenceService::status(const auth::Caller& agent) {
    return store_.read([&](store::Database& db) {
        // The counts cover the whole tenant; an agent with no entry in them is serving nobody,
        // hence the 0 below.
        const auto counts = chat::served_counts(db, agent.tenant());
        const auto mine = counts.find(agent.user_id.value);
        return AgentStatus{find_presence(db, agent.user_id).status, mine == counts.end() ? 0 : mine->second};
    });
}

void PresenceService::set_status(const auth::Caller& agent, std::string_view status) {
    // The accepted list must stay in step with the CHECK on the status column, or a status that
    // passes here would be refused by the database.
    if (std::ranges::find(agent_statuses, status) == agent_statuses.end()) {
        throw DomainError(Failure::invalid, "未知的坐席状态");
    }
    store_.write([&](store::Database& db) { put_status(db, agent.user_id, status, now()); });
}

std::vector<std::string> PresenceService::skills(const auth::Caller& agent) {
    return store_.read([&](store::Database& db) { return find_presence(db, agent.user_id).skills; });
}

void PresenceService::set_skills(const auth::Caller& agent, const std::vector<std::string>& skills) {
    std::vector<std::string> kept;
    // Order matters: trimming comes first so that blanks, length and repeats are judged on the
    // text that will be stored. For example " VIP ", "" and "VIP" become the single skill "VIP",
    // the first occurrence keeping its place.
    for (const auto& skill : skills) {
        auto text = std::string(trim(skill));
        if (text.empty()) {
            continue;
        }
        if (utf8_length(text) > max_skill_chars_) {
            throw DomainError(Failure::invalid, "技能标签不能超过 30 个字符");
        }
        if (std::ranges::find(kept, text) == kept.end()) {
            kept.push_back(std::move(text));
        }
    }
    // Counted after cleaning, so blanks and repeats do not use up the allowance.
    if (kept.size() > max_skills_) {
        throw DomainError(Failure::invalid, "技能标签最多 30 个");
    }
    store_.write([&](store::Database& db) { put_skills(db, agent.user_id, kept, now()); });
}

std::vector<TeamMember> PresenceService::team(const auth::Caller& admin) {
    const auto tenant = admin.tenant();
    const auto connected = connected_(tenant);
    // Staff and counts are read in one hold on the store, so both describe the same moment.
    const auto [staff, counts] = store_.read([&](store::Database& db) {
        return std::pair{members(db, tenant), chat::served_counts(db, tenant)};
    });
    std::vector<TeamMember> team;
    for (const auto& member : staff) {
        const auto serving = counts.find(member.user.value);
        team.push_back({member.user, member.nickname,
                        connected.contains(member.user.value) ? member.status : "offline",
                        serving == counts.end() ? 0 : serving->second});
    }
    return team;
}

} // namespace corvana::server::desk
