// STUB until merged
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
namespace corvana::server::chat {
enum class SensitiveAction { block, flag };
struct SensitiveWord { std::int64_t id = 0; std::string word; SensitiveAction action = SensitiveAction::block; };
struct SensitiveScan {
    std::vector<std::string> blocked;
    std::vector<std::string> flagged;
    bool blocks() const { return !blocked.empty(); }
    bool flags() const { return !flagged.empty(); }
};
std::string normalised_for_matching(std::string_view text);
class SensitiveMatcher {
  public:
    SensitiveMatcher() = default;
    explicit SensitiveMatcher(const std::vector<SensitiveWord>& words);
    SensitiveScan scan(std::string_view text) const;
    std::size_t size() const;
  private:
    std::vector<SensitiveWord> words_;
};
}
