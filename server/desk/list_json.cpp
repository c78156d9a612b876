#include "desk/list_json.hpp"

#include "clock.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace corvana::server::desk {

namespace {

using nlohmann::json;

// Appends texts, numbers and the rest of JSON to one string; texts read exactly as a dumped json
// value does: those with something to escape or replace go through the library's own escaping, the
// rest (nearly all) are copied as they are.
class JsonWriter {
  public:
    explicit JsonWriter(std::string& out)
        : out_(out),
          escaper_(nlohmann::detail::output_adapter<char>(out), ' ', json::error_handler_t::replace) {}

    JsonWriter& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    JsonWriter& number(std::int64_t value) {
        char digits[24];
        auto* const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        out_.append(digits, end);
        return *this;
    }
    JsonWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
    JsonWriter& text(std::string_view value) {
        if (is_plain(value)) {
            out_ += '"';
            out_ += value;
            out_ += '"';
        } else {
            escaper_.dump(json(value), false, false, 0);
        }
        return *this;
    }

  private:
    // What the library writes unchanged between quotes: well-formed UTF-8 with no quote, backslash or
    // control character (it escapes only those, and replaces malformed bytes).
    static bool is_plain(std::string_view value) {
        return std::ranges::none_of(value,
                                    [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }) &&
               is_valid_utf8(value);
    }

    std::string& out_;
    nlohmann::detail::serializer<json> escaper_;
};

} // namespace

json item_json(const ConversationItem& item) {
    const auto& session = item.listed.session;
    return {{"session_id", session.id},
            {"status", chat::to_string(session.status)},
            {"customer_name", item.customer_name},
            {"customer_phone", session.track.customer_phone},
            {"phone_verified", session.phone_verified},
            {"source", item.channel},
            {"lang", session.track.lang},
            {"last_message", item.listed.last_message},
            {"unread", item.listed.unread},
            {"wait_seconds", item.wait_seconds},
            {"transferred", item.listed.transferred},
            {"agent_id", session.agent_id ? json(session.agent_id->value) : json(nullptr)},
            {"rating_star", session.rating_star ? json(*session.rating_star) : json(nullptr)},
            {"rating_note", session.rating_note},
            {"created_at", iso_time(session.created_at)}};
}

std::string list_json(const std::vector<ConversationItem>& items) {
    std::string out;
    out.reserve(items.size() * 400 + 2);
    JsonWriter writer{out};
    writer.raw("[");
    bool first = true;
    for (const auto& item : items) {
        const auto& session = item.listed.session;
        writer.raw(first ? R"({"agent_id":)" : R"(,{"agent_id":)");
        first = false;
        // In name order, as a json object keeps its members; each name with its punctuation in one
        // piece.
        if (session.agent_id) {
            writer.number(session.agent_id->value);
        } else {
            writer.raw("null");
        }
        writer.raw(R"(,"created_at":)").text(iso_time(session.created_at));
        writer.raw(R"(,"customer_name":)").text(item.customer_name);
        writer.raw(R"(,"customer_phone":)").text(session.track.customer_phone);
        writer.raw(R"(,"lang":)").text(session.track.lang);
        writer.raw(R"(,"last_message":)").text(item.listed.last_message);
        writer.raw(R"(,"phone_verified":)").boolean(session.phone_verified);
        writer.raw(R"(,"rating_note":)").text(session.rating_note);
        writer.raw(R"(,"rating_star":)");
        if (session.rating_star) {
            writer.number(*session.rating_star);
        } else {
            writer.raw("null");
        }
        writer.raw(R"(,"session_id":)").text(session.id);
        writer.raw(R"(,"source":)").text(item.channel);
        writer.raw(R"(,"status":)").text(chat::to_string(session.status));
        writer.raw(R"(,"transferred":)").boolean(item.listed.transferred);
        writer.raw(R"(,"unread":)").number(item.listed.unread);
        writer.raw(R"(,"wait_seconds":)").number(item.wait_seconds);
        writer.raw("}");
    }
    writer.raw("]");
    return out;
}

} // namespace corvana::server::desk
