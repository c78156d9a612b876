// The demonstration platform "mock": believable orders made up from the phone number or the order
// number asked for, the same every time, so that the order lookup can be tried without a shop.
#pragma once

#include "orders/order_platform.hpp"

#include <mutex>

namespace corvana::server::orders {

class MockPlatform : public OrderPlatform {
  public:
    std::vector<nlohmann::json> query(std::string_view order_no, std::string_view phone,
                                      std::size_t limit) override;
    std::optional<nlohmann::json> order(std::string_view order_no) override;
    std::vector<nlohmann::json> refunds(std::string_view order_no, std::size_t limit) override;

  private:
    nlohmann::json remembered(nlohmann::json order);

    std::mutex mutex_;
    std::map<std::string, nlohmann::json, std::less<>> orders_; // made for a phone, by number
};

// "CV" followed by 12 digits, as the demonstration platform numbers its orders.
bool is_mock_order_no(std::string_view order_no);

} // namespace corvana::server::orders
