// The placeholders of a flow's texts, resolved at run time:
//   {customer}               the customer's message;
//   {NODE.output}            the output of an earlier node of the run (an api node's answer body, a
//                            model's or the knowledge's answer, the intent or condition value hit);
//   {NODE.json.a.b}          a member of the JSON an earlier api node received (array items by index);
// where NODE is a node's id or name, or literally `node_n` for the latest node that had an output.
// A placeholder that names nothing known reads as "". Other braces (those of JSON) stay as they are.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::flows {

// What a run knows so far.
struct RunContext {
    std::string customer;
    // Output by node id, and the parsed answers of api nodes by node id.
    std::map<std::string, std::string> outputs;
    std::map<std::string, nlohmann::json> answers;
    std::string latest; // the id of the latest node with an output
    // Node names, to find a node by name.
    std::map<std::string, std::string, std::less<>> ids_by_name;
};

enum class Escape {
    none,
    json, // the value goes inside a JSON string of the template
    url,  // the value goes into an address: percent-encoded
};

std::string substitute(std::string_view text, const RunContext& context, Escape escape = Escape::none);

std::string json_escaped(std::string_view value);
std::string url_encoded(std::string_view value);

} // namespace corvana::server::flows
