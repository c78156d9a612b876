// Knowledge templates: sets of question–answer entries that a tenant adds to its knowledge in one go.
// The built-in ones ship with the server (knowledge/templates/*.json, compiled in); tenants save
// their own as snapshots and may publish them to every tenant (template_store.hpp).
#pragma once

#include "chat/knowledge_base.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::knowledge {

struct TemplateItem {
    std::string question; // one phrasing per line
    std::string answer;
    std::string category;
};

struct BuiltinTemplate {
    std::string key;
    std::string name;
    std::string description;
    std::vector<TemplateItem> items;
};

// The JSON text of each built-in template file (generated at build time).
std::span<const std::string_view> builtin_template_files();

// The built-in templates, read once.
const std::vector<BuiltinTemplate>& builtin_templates();
const BuiltinTemplate* find_builtin_template(std::string_view key);

// The distinct non-empty categories of the items, in the order they first appear.
std::vector<std::string> categories_of(const std::vector<TemplateItem>& items);

std::string template_items_to_json(const std::vector<TemplateItem>& items);
std::vector<TemplateItem> template_items_from_json(std::string_view stored);

// As global knowledge entries of the tenant.
std::vector<chat::NewKnowledge> as_knowledge(const std::vector<TemplateItem>& items);

} // namespace corvana::server::knowledge
