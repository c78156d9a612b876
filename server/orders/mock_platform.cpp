/*
 * Makes up orders by hashing a text into a seed and taking each field from that seed by division
 * and remainder, so the same seeds give the same order. A phone query derives order numbers from
 * the phone and keeps the orders in a map guarded by the mutex. A lookup by number tries that map
 * first and otherwise builds an order from the number itself. Refunds are derived in turn from the
 * status and total of the order found.
 */
#include "orders/mock_platform.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace corvana::server::orders {

namespace {

using nlohmann::json;

struct Product {
    const char* name;
    const char* sku;
    double price;
};

constexpr std::array products{
    Product{"纯棉圆领T恤", "白色 / L", 79.0}, Product{"轻薄羽绒服", "藏青 / M", 399.0},
    Product{"无线降噪耳机", "黑色", 599.0},   Product{"保温杯 500ml", "雾蓝", 89.0},
    Product{"运动跑鞋", "灰白 / 42", 329.0},  Product{"真丝枕套两只装", "米白", 158.0},
    Product{"智能手环", "曜石黑", 249.0},     Product{"有机绿茶 250g", "礼盒装", 128.0},
};

struct StatusInfo {
    const char* code;
    const char* text;
};

constexpr std::array statuses{
    StatusInfo{"shipping", "已发货"},  StatusInfo{"delivered", "已签收"}, StatusInfo{"paid", "待发货"},
    StatusInfo{"refunding", "退款中"}, StatusInfo{"closed", "已关闭"},    StatusInfo{"pending_pay", "待付款"},
};

constexpr std::array carriers{"顺丰速运", "中通快递", "圆通速递", "京东物流"};
constexpr std::array names{"王女士", "李先生", "张女士", "刘先生", "陈女士", "杨先生"};

// FNV-1a: a stable number from a text, the seed of everything made up for it.
std::uint64_t seed_of(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ULL;
    // Bytes are taken as unsigned: a signed char above 0x7F would be sign-extended and change the
    // upper bits of the hash on some platforms.
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

constexpr std::uint64_t minutes_per_day = std::uint64_t{24} * 60;

// Day `day` (0 to 29) of November 2026 at the given minute of the day.
std::string demo_time(std::uint64_t day, std::uint64_t minute) {
    char text[32];
    const auto d = static_cast<unsigned>(day % 30 + 1);
    const auto m = static_cast<unsigned>(minute % minutes_per_day);
    std::snprintf(text, sizeof text, "2026-11-%02u %02u:%02u:00", d, m / 60, m % 60);
    return text;
}

// The result has to satisfy is_mock_order_no, or order() would refuse it: eight fixed characters,
// two for the day and four for the rest make 14. Seed 1234 gives day 1234 % 30 + 1 = 5 and 1234 /
// 30 = 41, so CV202611050041.
std::string order_number(std::uint64_t seed) {
    char text[32];
    std::snprintf(text, sizeof text, "CV202611%02u%04u", static_cast<unsigned>(seed % 30 + 1),
                  static_cast<unsigned>(seed / 30 % 10000));
    return text;
}

std::string masked_demo_phone(std::uint64_t seed) {
    char text[16];
    std::snprintf(text, sizeof text, "138%08u", static_cast<unsigned>(seed % 100000000));
    return text;
}

// Different divisors keep the fields from moving in step. Seed 100 picks status 100 % 6 = 4,
// closed, and 100 / 7 % 3 + 1 = 3 lines: products 1, 4 and 7 in quantities 2, 1 and 2, a total of
// 798 + 329 + 256 = 1383. The customer's name hangs on buyer_seed alone, so the orders made for
// one phone share it.
json make_order(std::string order_no, std::string phone, std::uint64_t seed, std::uint64_t buyer_seed) {
    const auto& status = statuses[seed % statuses.size()];
    json items = json::array();
    double total = 0;
    const auto lines = seed / 7 % 3 + 1;
    for (std::uint64_t i = 0; i < lines; ++i) {
        // Steps of 3 through 8 products cannot meet again within three lines, so no product
        // appears twice in an order.
        const auto& product = products[(seed / 11 + i * 3) % products.size()];
        const auto qty = static_cast<int>((seed / 13 + i) % 2 + 1);
        items.push_back(
            {{"name", product.name}, {"sku", product.sku}, {"qty", qty}, {"price", product.price}});
        total += product.price * qty;
    }
    const auto day = seed / 17 % 20;
    const auto minute = seed / 19 % minutes_per_day;
    json order{{"order_no", std::move(order_no)},
               {"platform", "mock"},
               {"status", status.code},
               {"status_text", status.text},
               {"total_amount", total},
               {"created_at", demo_time(day, minute)},
               {"customer_name", names[buyer_seed / 23 % names.size()]},
               {"customer_phone", std::move(phone)},
               {"items", std::move(items)}};
    const std::string_view code = status.code;
    // Other statuses get no logistics key at all; readers have to allow for its absence.
    if (code == "shipping" || code == "delivered" || code == "refunding") {
        json traces = json::array();
        const std::array steps{"商家已发货，包裹等待揽收", "快递员已揽件", "包裹已到达转运中心",
                               "包裹正在派送中", "已签收，签收人：本人"};
        // A parcel still under way stops at the fourth step; the fifth says it was signed for.
        const std::size_t shown = code == "shipping" ? 4 : 5;
        for (std::size_t i = shown; i-- > 0;) { // newest first
            traces.push_back({{"time", demo_time(day + 1 + i / 2, minute + 180 * i)}, {"desc", steps[i]}});
        }
        char tracking[24];
        std::snprintf(tracking, sizeof tracking, "SF%012llu",
                      static_cast<unsigned long long>(seed % 1000000000000ULL));
        order["logistics"] = {{"company", carriers[seed / 29 % carriers.size()]},
                              {"tracking_no", tracking},
                              {"traces", std::move(traces)}};
    }
    return order;
}

} // namespace

bool is_mock_order_no(std::string_view order_no) {
    // Takes numbers that order_number would not produce, such as CV000000000000; order() makes up
    // an order for those as well.
    return order_no.size() == 14 && order_no.starts_with("CV") &&
           order_no.substr(2).find_first_not_of("0123456789") == std::string_view::npos;
}

json MockPlatform::remembered(json order) {
    const std::scoped_lock lock{mutex_};
    // The key is a copy of the number, and std::move only casts here, so the order is still whole
    // when the key is read. If the number is already known, try_emplace keeps the earlier order
    // and that one is returned, copied while the lock is held.
    return orders_.try_emplace(order["order_no"].get<std::string>(), std::move(order)).first->second;
}

std::vector<json> MockPlatform::query(std::string_view order_no, std::string_view phone, std::size_t limit) {
    std::vector<json> found;
    if (!order_no.empty()) {
        // With an order number given, the phone no longer searches but only filters: a different
        // phone yields an empty list.
        if (auto order = this->order(order_no);
            order && (phone.empty() || (*order)["customer_phone"] == phone)) {
            found.push_back(std::move(*order));
        }
        return found;
    }
    const auto buyer_seed = seed_of(phone);
    // Two to four orders per phone, cut to the limit. Each seed depends on the phone and the
    // index, so a smaller limit returns the first orders of the same list.
    const auto count = std::min<std::size_t>(buyer_seed % 3 + 2, limit);
    for (std::size_t i = 0; i < count; ++i) {
        const auto order_seed = seed_of(std::string(phone) + "#" + std::to_string(i));
        found.push_back(
            remembered(make_order(order_number(order_seed), std::string(phone), order_seed, buyer_seed)));
    }
    return found;
}

std::optional<json> MockPlatform::order(std::string_view order_no) {
    if (!is_mock_order_no(order_no)) {
        return std::nullopt;
    }
    {
        const std::scoped_lock lock{mutex_};
        if (const auto known = orders_.find(order_no); known != orders_.end()) {
            return known->second;
        }
    }
    // Not stored, since the number alone gives the same order again; the phone is made up from the
    // seed too.
    const auto seed = seed_of(order_no);
    return make_order(std::string(order_no), masked_demo_phone(seed), seed, seed);
}

std::vector<json> MockPlatform::refunds(std::string_view order_no, std::size_t limit) {
    const auto found = order(order_no);
    // There is one refund at most, so the limit matters only when it is 0.
    if (!found || limit == 0) {
        return {};
    }
    const auto status = (*found)["status"].get<std::string>();
    if (status != "refunding" && status != "closed") {
        return {};
    }
    return {json{{"status", status == "refunding" ? "处理中" : "已退款"},
                 {"reason", status == "refunding" ? "商品与描述不符" : "未发货，买家取消订单"},
                 {"refund_fee", (*found)["total_amount"]},
                 {"created_at", (*found)["created_at"]}}};
}

} // namespace corvana::server::orders
