// Industry intent templates: ready-made intents with labelled samples that a tenant adds to its own
// with one click. They ship with the server (intents/templates/*.json, compiled in).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::intents {

struct TemplateIntent {
    std::string name;
    std::vector<std::string> samples;
};

struct IntentTemplate {
    std::string industry; // its name and its key
    std::string description;
    std::vector<TemplateIntent> intents;

    std::size_t sample_count() const;
};

// The JSON text of each template file (generated at build time).
std::span<const std::string_view> builtin_template_files();

// The templates, read once.
const std::vector<IntentTemplate>& intent_templates();
const IntentTemplate* find_intent_template(std::string_view industry);

} // namespace corvana::server::intents
