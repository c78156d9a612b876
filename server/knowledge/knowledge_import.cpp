/*
 * Turns the bytes of a CSV file into accepted and refused rows. The text is converted to UTF-8,
 * the first record is resolved to column positions, and each later record is cleaned, checked
 * against the field rules and then against the phrasings of rows already accepted. Problems with
 * the file as a whole throw and discard everything gathered so far, while a bad row only adds an
 * entry to the refused list.
 */
#include "knowledge/knowledge_import.hpp"

#include "domain_error.hpp"
#include "exchange/csv_reader.hpp"
#include "exchange/text_encoding.hpp"
#include "knowledge/question_key.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace corvana::server::knowledge {

namespace {

// The values index the array of found columns in read_header, so they must stay contiguous from 0
// and match its size of 4.
enum class Column { question, answer, category, bot };

struct ColumnName {
    // The folded cell is compared with this byte for byte, so a name that is not already in folded
    // form would never match.
    std::string_view key; // as question_key folds it
    Column column;
};

// The size must equal the number of entries. A spare element would have an empty key and
// Column::question, and so would claim any header cell that folds to nothing.
constexpr std::array<ColumnName, 14> column_names{{
    {"问题", Column::question},
    {"标准问题", Column::question},
    {"问法", Column::question},
    {"question", Column::question},
    {"答案", Column::answer},
    {"回答", Column::answer},
    {"标准答案", Column::answer},
    {"answer", Column::answer},
    {"分类", Column::category},
    {"类别", Column::category},
    {"category", Column::category},
    {"机器人", Column::bot},
    {"归属机器人", Column::bot},
    {"bot", Column::bot},
}};

constexpr std::string_view expected_header =
    "第一行须是表头，含“问题”和“答案”两列（也可写作 标准问题、问法、question 与 回答、标准答案、answer），"
    "可选“分类”“机器人”列";

// Which field of a record each column is.
struct Header {
    std::size_t question = 0;
    std::size_t answer = 0;
    std::optional<std::size_t> category;
    std::optional<std::size_t> bot;
};

// Compared as question keys: width, case, blanks and punctuation aside, so " Question " and "问题*"
// (a template's mark of a required column) name the question column too.
std::optional<Column> column_named(std::string_view cell) {
    const auto key = question_key(cell);
    for (const auto& name : column_names) {
        if (name.key == key) {
            return name.column;
        }
    }
    return std::nullopt;
}

// Maps each known column to its position and skips unknown ones. For "备注,答案,问题" the result is
// question 2, answer 1, and no category or bot.
Header read_header(const std::optional<exchange::CsvRecord>& record) {
    if (!record) {
        throw DomainError(Failure::invalid, "文件是空的：" + std::string{expected_header});
    }
    std::array<std::optional<std::size_t>, 4> found;
    for (std::size_t i = 0; i < record->fields.size(); ++i) {
        const auto column = column_named(record->fields[i]);
        if (!column) {
            continue;
        }
        auto& slot = found.at(static_cast<std::size_t>(*column));
        // Two spellings of one column, such as "问题" and "question", land in the same slot.
        // Refusing them avoids silently picking one.
        if (slot) {
            throw DomainError(Failure::invalid,
                              "表头中“" + record->fields[i] + "”与另一列重复，请只保留一列");
        }
        slot = i;
    }
    const auto& question = found.at(static_cast<std::size_t>(Column::question));
    const auto& answer = found.at(static_cast<std::size_t>(Column::answer));
    if (!question || !answer) {
        throw DomainError(Failure::invalid, "无法识别表头：" + std::string{expected_header});
    }
    return {*question, *answer, found.at(static_cast<std::size_t>(Column::category)),
            found.at(static_cast<std::size_t>(Column::bot))};
}

// Spreadsheets export rows that were once formatted as empty cells: ",,,".
bool is_blank(const exchange::CsvRecord& record) {
    return std::all_of(record.fields.begin(), record.fields.end(),
                       [](const std::string& field) { return trim(field).empty(); });
}

// A record may be shorter than the header, and an optional column may be absent; both read as an
// empty cell. The view points into the record and is valid only as long as it is.
std::string_view field_at(const exchange::CsvRecord& record, std::optional<std::size_t> index) {
    if (!index || *index >= record.fields.size()) {
        return {};
    }
    return record.fields[*index];
}

// The phrasings of a question cell, each trimmed, without empty lines.
std::string phrasings_of(std::string_view cell) {
    std::string question;
    while (!cell.empty()) {
        const auto end = cell.find('\n');
        const auto line = trim(cell.substr(0, end));
        if (!line.empty()) {
            if (!question.empty()) {
                // The separator goes in only between kept lines, so " A \n\n B " becomes "A\nB"
                // and a cell of blank lines becomes empty, which rule_broken_by refuses.
                question += '\n';
            }
            question += line;
        }
        cell = end == std::string_view::npos ? std::string_view{} : cell.substr(end + 1);
    }
    return question;
}

// Gives the first broken rule only. Lengths are taken with utf8_length rather than in bytes, and
// the limits are inclusive: a question of 2000 passes, 2001 does not. The newlines between
// phrasings count too. The bot name is not checked here.
std::optional<std::string> rule_broken_by(const ImportRow& row) {
    if (row.question.empty() || row.answer.empty()) {
        return "问题或答案为空";
    }
    if (utf8_length(row.question) > max_question_chars) {
        return "问题超过 " + std::to_string(max_question_chars) + " 字";
    }
    if (utf8_length(row.answer) > max_answer_chars) {
        return "答案超过 " + std::to_string(max_answer_chars) + " 字";
    }
    if (utf8_length(row.category) > max_category_chars) {
        return "分类超过 " + std::to_string(max_category_chars) + " 字";
    }
    return std::nullopt;
}

class DuplicateCheck {
  public:
    // The line of an earlier row that shares a phrasing with this one, if any; otherwise the row's
    // phrasings are remembered.
    std::optional<std::size_t> earlier_line(const ImportRow& row) {
        const auto keys = question_keys(row.question);
        for (const auto& key : keys) {
            if (const auto seen = lines_.find(key); seen != lines_.end()) {
                return seen->second;
            }
        }
        for (const auto& key : keys) {
            lines_.emplace(key, row.line);
        }
        return std::nullopt;
    }

  private:
    std::unordered_map<std::string, std::size_t> lines_;
};

} // namespace

KnowledgeImport parse_knowledge_csv(std::string_view file_bytes, ImportLimits limits) {
    // Checked before any conversion or parsing, so an oversized file costs no further work.
    if (file_bytes.size() > limits.max_bytes) {
        throw DomainError(Failure::too_large,
                          "文件超过 " + std::to_string(limits.max_bytes / (std::size_t{1024} * 1024)) +
                              " MB，请分批导入");
    }
    const auto text = exchange::to_utf8(file_bytes).text;
    exchange::CsvReader reader{text};
    const auto header = read_header(reader.next());

    KnowledgeImport result;
    DuplicateCheck duplicates;
    std::size_t rows = 0;
    while (const auto record = reader.next()) {
        if (is_blank(*record)) {
            continue;
        }
        // Blank rows are skipped before this count, but rows refused below are included. With the
        // default limit the 20,001st non-blank row rejects the whole file.
        if (++rows > limits.max_rows) {
            throw DomainError(Failure::too_large,
                              "文件超过 " + std::to_string(limits.max_rows) + " 行数据，请分批导入");
        }
        // The cells are copied into strings because the record they are viewed through lasts only
        // for this iteration.
        ImportRow row{record->line, phrasings_of(field_at(*record, header.question)),
                      std::string{trim(field_at(*record, header.answer))},
                      std::string{trim(field_at(*record, header.category))},
                      std::string{trim(field_at(*record, header.bot))}};
        // The rules come first so that a row refused by them never enters the duplicate check; a
        // later, valid row with the same question can then still be accepted.
        if (auto reason = rule_broken_by(row)) {
            result.refused.push_back({row.line, std::move(*reason)});
        } else if (const auto earlier = duplicates.earlier_line(row)) {
            result.refused.push_back({row.line, "与第 " + std::to_string(*earlier) + " 行重复"});
        } else {
            result.rows.push_back(std::move(row));
        }
    }
    return result;
}

} // namespace corvana::server::knowledge
