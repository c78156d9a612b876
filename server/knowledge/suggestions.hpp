// Improvement suggestions for the knowledge base: the questions the bot could not answer in the last
// seven days, grouped by likeness (so that one question asked in different words is one suggestion),
// counted, and each with a candidate answer — the one agents gave most often, else the model's.
// An administrator applies a suggestion (it becomes an entry) or ignores it. The analysis runs at
// once on request, and every day at 03:00 for every tenant; a question already suggested is
// refreshed rather than suggested twice.
#pragma once

#include "auth/caller.hpp"
#include "clock.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::knowledge {

struct Suggestion {
    std::int64_t id = 0;
    std::string question;
    std::int64_t frequency = 0;
    std::int64_t period_start = 0;
    std::string candidate_answer;
    std::string suggestion;
    std::string status; // pending, applied or ignored
};

inline constexpr int analysed_days = 7;

class SuggestionService {
  public:
    SuggestionService(store::Store& store, Clock clock);

    // The tenant's suggestions of that status (all for nullopt), newest first.
    std::vector<Suggestion> list(auth::TenantId tenant, const std::optional<std::string>& status);
    // Analyses the tenant's recent misses; how many suggestions are new.
    std::int64_t generate(auth::TenantId tenant);
    // Every tenant's analysis (the daily run).
    void generate_for_all();
    // Writes the suggestion into the knowledge base; the message for the administrator.
    std::string apply(auth::TenantId tenant, std::int64_t id);
    void ignore(auth::TenantId tenant, std::int64_t id);

  private:
    store::Store& store_;
    Clock clock_;
};

} // namespace corvana::server::knowledge
