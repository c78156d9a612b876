// The commerce platforms that agents look orders up on, behind one interface.
//
// Records are the JSON the workbench reads: an order {order_no, platform, status, status_text,
// total_amount, created_at, customer_name, customer_phone, items [{name, sku, qty, price}],
// logistics {company, tracking_no, traces [{time, desc}]}}, a refund {status, reason, refund_fee,
// created_at}. Failures of a platform are thrown as std::exception.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvana::server::orders {

class OrderPlatform {
  public:
    virtual ~OrderPlatform() = default;
    // Orders by number or by the buyer's phone (either may be empty, not both).
    virtual std::vector<nlohmann::json> query(std::string_view order_no, std::string_view phone,
                                              std::size_t limit) = 0;
    virtual std::optional<nlohmann::json> order(std::string_view order_no) = 0;
    virtual std::vector<nlohmann::json> refunds(std::string_view order_no, std::size_t limit) = 0;
};

// The configured platforms by code ("mock", "taobao" ...).
using OrderPlatforms = std::map<std::string, std::shared_ptr<OrderPlatform>, std::less<>>;

} // namespace corvana::server::orders
