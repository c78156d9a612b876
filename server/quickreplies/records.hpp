// The records of a tenant's quick replies, the canned texts agents send from the workbench.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::server::quickreplies {

// What an administrator writes of a reply.
struct QuickReplyForm {
    std::string category;
    std::string title;
    std::string content;
    std::int64_t sort = 0; // the tenant's order: by sort, then by id
    bool active = true;    // only enabled replies reach the workbench
};

struct QuickReply {
    std::int64_t id = 0;
    QuickReplyForm form;
    std::int64_t usage_count = 0; // times agents sent it
};

// A reply of the set a new tenant can start from.
struct DefaultReply {
    std::string_view category;
    std::string_view title;
    std::string_view content;
};

} // namespace corvana::server::quickreplies
