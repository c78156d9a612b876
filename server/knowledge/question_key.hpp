// The form in which two questions count as the same for de-duplication (imports, templates):
// full-width forms folded to ASCII, letters in lower case, and everything that is not a letter, digit
// or CJK character left out (blanks, ASCII and CJK punctuation such as ，。？！、“”（）【】《》…—,
// symbols, emoji). So "如何退货？" and "如何 退货" share a key; "C++" and "C#" do too, a price paid
// for ignoring punctuation people type at random.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::knowledge {

std::string question_key(std::string_view question);

// A question cell holds one phrasing per line: the key of each line that has a word character, in
// order.
std::vector<std::string> question_keys(std::string_view question);

} // namespace corvana::server::knowledge
