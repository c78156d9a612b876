// The SQL of sensitive words and of the messages they blocked: the only code that touches those
// tables. Each function runs inside the caller's hold on the store.
#pragma once

#include "auth/caller.hpp"
#include "chat/sensitive_words.hpp"
#include "store/database.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::moderation {

using auth::TenantId;
using store::Database;

std::vector<chat::SensitiveWord> all_words(Database& db, TenantId tenant);
std::int64_t count_words(Database& db, TenantId tenant);
bool has_word(Database& db, TenantId tenant, std::string_view word);
std::int64_t insert_word(Database& db, TenantId tenant, std::string_view word, chat::SensitiveAction action,
                         std::int64_t now);
bool delete_word(Database& db, TenantId tenant, std::int64_t id);
// Moves with every change of the tenant's words.
std::int64_t words_revision(Database& db, TenantId tenant);

void insert_blocked_message(Database& db, TenantId tenant, std::string_view session_id,
                            std::string_view content, const std::vector<std::string>& words,
                            std::int64_t now);

std::string_view to_string(chat::SensitiveAction action);

} // namespace corvana::server::moderation
