// Reading a spreadsheet of question-and-answer pairs for import: the file's bytes in (UTF-8 or
// GB18030 CSV), the rows to add and the rows refused with their reasons out. Storing them is the
// caller's part.
//
// The first row names the columns, in any order, case, width and blanks aside:
//   问题 / 标准问题 / 问法 / question      required; one phrasing per line
//   答案 / 回答 / 标准答案 / answer        required
//   分类 / 类别 / category                 optional
//   机器人 / 归属机器人 / bot              optional, a bot's name
// Other columns are ignored, and so are rows whose cells are all blank.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::knowledge {

struct ImportLimits {
    std::size_t max_bytes = std::size_t{5} * 1024 * 1024;
    std::size_t max_rows = 20'000; // below the header
};

inline constexpr std::size_t max_question_chars = 2000;
inline constexpr std::size_t max_answer_chars = 4000;
inline constexpr std::size_t max_category_chars = 32;

struct ImportRow {
    std::size_t line = 0; // where the row starts in the file, from 1
    std::string question; // trimmed phrasings, one per line
    std::string answer;
    std::string category;
    std::string bot; // empty: none named
};

struct RefusedRow {
    std::size_t line = 0;
    std::string reason;
};

struct KnowledgeImport {
    std::vector<ImportRow> rows;
    std::vector<RefusedRow> refused;
};

// Throws DomainError for a file that cannot be read as a whole: too large (too_large), an encoding
// other than UTF-8 or GB18030, broken quoting or no recognisable header (invalid). A row that breaks
// a rule is refused on its own.
KnowledgeImport parse_knowledge_csv(std::string_view file_bytes, ImportLimits limits = {});

} // namespace corvana::server::knowledge
