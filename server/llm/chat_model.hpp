// STUB until merged
#pragma once
#include <optional>
#include <string>
#include <vector>
namespace corvana::server::llm {
struct Endpoint { std::string provider; std::string base_url; std::string model; std::string api_key; };
struct Message { std::string role; std::string content; };
class ChatModel {
  public:
    virtual ~ChatModel() = default;
    virtual std::optional<std::string> complete(const Endpoint& endpoint, const std::vector<Message>& messages) = 0;
};
}
