#include "intents/templates.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::intents {

std::size_t IntentTemplate::sample_count() const {
    std::size_t count = 0;
    for (const auto& intent : intents) {
        count += intent.samples.size();
    }
    return count;
}

const std::vector<IntentTemplate>& intent_templates() {
    static const auto templates = [] {
        std::vector<IntentTemplate> read;
        for (const auto text : builtin_template_files()) {
            const auto file = nlohmann::json::parse(text);
            IntentTemplate found{
                file.at("industry").get<std::string>(), file.value("description", std::string{}), {}};
            for (const auto& intent : file.at("intents")) {
                found.intents.push_back({intent.at("name").get<std::string>(),
                                         intent.at("samples").get<std::vector<std::string>>()});
            }
            read.push_back(std::move(found));
        }
        return read;
    }();
    return templates;
}

const IntentTemplate* find_intent_template(std::string_view industry) {
    const auto& templates = intent_templates();
    const auto found = std::ranges::find(templates, industry, &IntentTemplate::industry);
    return found == templates.end() ? nullptr : &*found;
}

} // namespace corvana::server::intents
