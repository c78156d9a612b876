/*
 * Turns template JSON into lists of items and back, and items into entries for the knowledge base.
 * Built-in files and stored snapshots share one item parser, so their items must have the same
 * shape. The built-in list is parsed on first use and then shared for the life of the process,
 * which lets a lookup by key hand out a pointer into it.
 */
#include "knowledge/templates.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::server::knowledge {

namespace {

std::vector<TemplateItem> items_of(const nlohmann::json& items) {
    std::vector<TemplateItem> parsed;
    parsed.reserve(items.size());
    for (const auto& item : items) {
        // at() throws when the question or the answer is missing, so one bad item rejects the
        // whole list; a missing category just becomes empty.
        parsed.push_back({item.at("question").get<std::string>(), item.at("answer").get<std::string>(),
                          item.value("category", std::string{})});
    }
    return parsed;
}

} // namespace

const std::vector<BuiltinTemplate>& builtin_templates() {
    // A local static is initialised once even when threads race here. If a file does not parse,
    // the exception leaves it uninitialised and the next call starts over.
    static const auto templates = [] {
        std::vector<BuiltinTemplate> read;
        for (const auto text : builtin_template_files()) {
            const auto file = nlohmann::json::parse(text);
            read.push_back({file.at("key").get<std::string>(), file.at("name").get<std::string>(),
                            file.value("description", std::string{}), items_of(file.at("items"))});
        }
        return read;
    }();
    return templates;
}

const BuiltinTemplate* find_builtin_template(std::string_view key) {
    const auto& templates = builtin_templates();
    const auto found = std::ranges::find(templates, key, &BuiltinTemplate::key);
    // The pointer leads into the static list, which nothing changes once it is built, so it stays
    // valid and the caller must not free it.
    return found == templates.end() ? nullptr : &*found;
}

std::vector<std::string> categories_of(const std::vector<TemplateItem>& items) {
    std::vector<std::string> categories;
    for (const auto& item : items) {
        // Items with the categories "b", "", "a", "b" give "b", "a".
        if (!item.category.empty() && std::ranges::find(categories, item.category) == categories.end()) {
            categories.push_back(item.category);
        }
    }
    return categories;
}

std::string template_items_to_json(const std::vector<TemplateItem>& items) {
    auto stored = nlohmann::json::array();
    for (const auto& item : items) {
        stored.push_back({{"question", item.question}, {"answer", item.answer}, {"category", item.category}});
    }
    return stored.dump();
}

std::vector<TemplateItem> template_items_from_json(std::string_view stored) {
    return items_of(nlohmann::json::parse(stored));
}

std::vector<chat::NewKnowledge> as_knowledge(const std::vector<TemplateItem>& items) {
    std::vector<chat::NewKnowledge> entries;
    entries.reserve(items.size());
    for (const auto& item : items) {
        chat::NewKnowledge entry;
        entry.question = item.question;
        entry.answer = item.answer;
        entry.category = item.category;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace corvana::server::knowledge
