// Knowledge import files: any bytes (UTF-8, GB18030 or neither; CSV well-formed or not) are either
// refused as a whole with a DomainError or read into rows that keep the import's rules.
#include "domain_error.hpp"
#include "fuzz_check.hpp"
#include "knowledge/knowledge_import.hpp"
#include "utf8.hpp"

using namespace corvana::server;
using namespace corvana::server::knowledge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KnowledgeImport result;
    try {
        result = parse_knowledge_csv(corvana::fuzz::text_of(data, size), {size, 50});
    } catch (const DomainError& error) {
        FUZZ_CHECK(!error.message().empty());
        return 0;
    }
    FUZZ_CHECK(result.rows.size() + result.refused.size() <= 50);
    for (const auto& row : result.rows) {
        FUZZ_CHECK(row.line >= 2);
        FUZZ_CHECK(!row.question.empty() && !row.answer.empty());
        FUZZ_CHECK(utf8_length(row.question) <= max_question_chars &&
                   utf8_length(row.answer) <= max_answer_chars &&
                   utf8_length(row.category) <= max_category_chars);
        FUZZ_CHECK(is_valid_utf8(row.question) && is_valid_utf8(row.answer) && is_valid_utf8(row.category) &&
                   is_valid_utf8(row.bot));
        FUZZ_CHECK(trim(row.answer) == row.answer);
    }
    for (const auto& refusal : result.refused) {
        FUZZ_CHECK(refusal.line >= 2 && !refusal.reason.empty());
    }
    return 0;
}
