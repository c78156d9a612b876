/*
 * Turns chat events into JSON text and back, so that an event can travel as a string. Encoding
 * visits the event variant with Encoder, which writes a "type" name and the event's own fields,
 * and then adds the tenant. Decoding parses the text, picks the event struct by that "type" and
 * fills it by position. The two directions must agree on every key and type name. The helpers
 * signal bad data by throwing, and decode_event turns that into an empty result.
 */
#include "chat/event_codec.hpp"

#include <nlohmann/json.hpp>

namespace corvana::server::chat {

using json = nlohmann::json;

namespace {

// An absent id is written as null rather than left out, because the decoder looks the key up with
// at(), which throws when it is missing.
json optional_id(const std::optional<UserId>& id) {
    return id ? json(id->value) : json(nullptr);
}

std::optional<UserId> user_or_none(const json& value) {
    return value.is_null() ? std::nullopt : std::optional(UserId{value.get<std::int64_t>()});
}

std::string_view to_string(Party party) {
    return party == Party::agent ? "agent" : "visitor";
}

// Lenient, unlike enum_of: any string other than "agent" reads as the visitor. A value that is not
// a string still throws.
Party party_of(const json& value) {
    return value.get<std::string>() == "agent" ? Party::agent : Party::visitor;
}

// Enum is deduced from the parser passed in, so sender_from_string yields a sender and
// status_from_string a status. A name the parser does not know throws, which makes decode_event
// drop the whole event.
template <class Enum> Enum enum_of(const json& value, std::optional<Enum> (*parse)(std::string_view)) {
    const auto parsed = parse(value.get<std::string>());
    if (!parsed) {
        throw std::invalid_argument("unknown value " + value.dump());
    }
    return *parsed;
}

json message_json(const MessageRecord& message) {
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, not
    // an array. The keys must match those message_of reads.
    return {{"id", message.id},
            {"session_id", message.session_id},
            {"tenant_id", message.tenant_id.value},
            {"sender", to_string(message.sender)},
            {"agent_id", optional_id(message.agent_id)},
            {"content", message.body.content},
            {"media_type", message.body.media_type},
            {"media_url", message.body.media_url},
            {"file_name", message.body.file_name},
            {"content_original", message.body.content_original},
            {"knowledge_id", message.knowledge_id ? json(*message.knowledge_id) : json(nullptr)},
            {"created_at", message.created_at},
            {"flagged_words", message.flagged_words}};
}

MessageRecord message_of(const json& object) {
    MessageRecord message;
    message.id = object.at("id").get<std::int64_t>();
    message.session_id = object.at("session_id").get<std::string>();
    message.tenant_id = TenantId{object.at("tenant_id").get<std::int64_t>()};
    message.sender = enum_of(object.at("sender"), sender_from_string);
    message.agent_id = user_or_none(object.at("agent_id"));
    // Filled by position, so the order here must follow the members of the body struct; all five
    // are strings, and a swap would still compile.
    message.body = {object.at("content").get<std::string>(), object.at("media_type").get<std::string>(),
                    object.at("media_url").get<std::string>(), object.at("file_name").get<std::string>(),
                    object.at("content_original").get<std::string>()};
    const auto& knowledge = object.at("knowledge_id");
    message.knowledge_id = knowledge.is_null() ? std::nullopt : std::optional(knowledge.get<std::int64_t>());
    message.created_at = object.at("created_at").get<std::int64_t>();
    // Absent from the events of a node that predates it.
    if (const auto flagged = object.find("flagged_words"); flagged != object.end() && flagged->is_array()) {
        // An element that is not a string throws here and costs the whole event, while a value
        // that is not an array is skipped and leaves the list empty.
        message.flagged_words = flagged->get<std::vector<std::string>>();
    }
    return message;
}

// std::visit needs an overload for each alternative of Event, so a new event type without one does
// not compile. event_of has no such check: without a branch there, the new type encodes but
// decodes to nothing.
struct Encoder {
    json operator()(const events::SessionStarted& e) const {
        return {{"type", "session_started"}, {"session_id", e.session_id}, {"resumed", e.resumed}};
    }
    json operator()(const events::MessagePosted& e) const {
        return {{"type", "message_posted"},
                {"message", message_json(e.message)},
                {"status", to_string(e.status)},
                {"agent", optional_id(e.agent)}};
    }
    json operator()(const events::Typing& e) const {
        return {{"type", "typing"},
                {"session_id", e.session_id},
                {"party", to_string(e.party)},
                {"typing", e.typing}};
    }
    json operator()(const events::Read& e) const {
        return {{"type", "read"}, {"session_id", e.session_id}, {"party", to_string(e.party)}};
    }
    json operator()(const events::TransferRequested& e) const {
        return {{"type", "transfer_requested"},
                {"session_id", e.session_id},
                {"trigger_type", e.trigger_type},
                {"detail", e.detail}};
    }
    json operator()(const events::SessionAccepted& e) const {
        return {{"type", "session_accepted"},
                {"session_id", e.session_id},
                {"agent", e.agent.value},
                {"agent_name", e.agent_name},
                {"previous_agent", optional_id(e.previous_agent)}};
    }
    json operator()(const events::SessionClosed& e) const {
        return {{"type", "session_closed"},
                {"session_id", e.session_id},
                {"agent", optional_id(e.agent)},
                {"summary", e.summary}};
    }
    json operator()(const events::SessionRated& e) const {
        return {{"type", "session_rated"}, {"session_id", e.session_id}, {"star", e.star}, {"note", e.note}};
    }
};

// Works for any alternative that has a member named tenant.
TenantId tenant_of(const Event& event) {
    return std::visit([](const auto& e) { return e.tenant; }, event);
}

Event event_of(const json& object) {
    const TenantId tenant{object.at("tenant").get<std::int64_t>()};
    const auto type = object.at("type").get<std::string>();
    // Reads a required string field; throws when it is missing or not a string.
    const auto text = [&](const char* name) { return object.at(name).get<std::string>(); };
    if (type == "session_started") {
        return events::SessionStarted{tenant, text("session_id"), object.at("resumed").get<bool>()};
    }
    if (type == "message_posted") {
        // The 0 fills a member that message_posted does not carry in its JSON, so whatever it held
        // before encoding is lost on the way.
        return events::MessagePosted{tenant, message_of(object.at("message")), 0,
                                     enum_of(object.at("status"), status_from_string),
                                     user_or_none(object.at("agent"))};
    }
    if (type == "typing") {
        return events::Typing{tenant, text("session_id"), party_of(object.at("party")),
                              object.at("typing").get<bool>()};
    }
    if (type == "read") {
        return events::Read{tenant, text("session_id"), party_of(object.at("party"))};
    }
    if (type == "transfer_requested") {
        return events::TransferRequested{tenant, text("session_id"), text("trigger_type"), text("detail")};
    }
    if (type == "session_accepted") {
        return events::SessionAccepted{tenant, text("session_id"),
                                       UserId{object.at("agent").get<std::int64_t>()}, text("agent_name"),
                                       user_or_none(object.at("previous_agent"))};
    }
    if (type == "session_closed") {
        return events::SessionClosed{tenant, text("session_id"), user_or_none(object.at("agent")),
                                     text("summary")};
    }
    if (type == "session_rated") {
        return events::SessionRated{tenant, text("session_id"), object.at("star").get<int>(), text("note")};
    }
    throw std::invalid_argument("unknown event type " + type);
}

} // namespace

// For example, a Typing event of tenant 7 in session "s1" by the agent becomes
// {"party":"agent","session_id":"s1","tenant":7,"type":"typing","typing":true}. dump() throws when
// a string is not valid UTF-8.
std::string encode_event(const Event& event) {
    auto object = std::visit(Encoder{}, event);
    // Encoder leaves the tenant out, so it is added once here for all event types; event_of
    // requires it.
    object["tenant"] = tenant_of(event).value;
    return object.dump();
}

std::optional<Event> decode_event(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object.
    // It therefore leaves by the same check as valid JSON of another kind, such as [1].
    const auto object = json::parse(text, nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    try {
        return event_of(object);
    } catch (const std::exception&) { // a member missing or of the wrong type
        return std::nullopt;
    }
}

} // namespace corvana::server::chat
