/*
 * Turns the agents' requests into calls on the platform named in the path and wraps the results as
 * JSON. The handlers check the body first, then look the platform up and call it inside
 * on_platform, which sorts errors: a DomainError passes through, any other std::exception becomes
 * upstream_failed. The two routes for a single order share found_order, which adds the answer for
 * an order that does not exist.
 */
#include "orders/order_routes.hpp"

#include "domain_error.hpp"
#include "http/json_fields.hpp"
#include "http/response.hpp"
#include "log.hpp"

#include <algorithm>

namespace corvana::server::orders {

namespace {

using auth::Caller;
using http::RequestContext;
using HttpStatus = http::Status;
using nlohmann::json;

constexpr std::size_t default_limit = 10;
constexpr std::size_t max_limit = 50;

// Throws from inside on_platform, where the callers run it.
OrderPlatform& platform_of(const OrderPlatforms& platforms, const RequestContext& request) {
    const auto found = platforms.find(request.param("platform"));
    if (found == platforms.end()) {
        throw DomainError(Failure::not_found, "未配置该订单平台");
    }
    return *found->second;
}

std::size_t limit_of(const json& body) {
    const auto it = body.find("limit");
    if (it == body.end() || it->is_null()) {
        return default_limit;
    }
    // Tested for sign before the cast below, where a negative number would turn into a huge one.
    // Values above the maximum are not refused but lowered: 200 becomes 50.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 1) {
        throw DomainError(Failure::invalid, "字段 limit 应为正整数");
    }
    return std::min(static_cast<std::size_t>(it->get<std::int64_t>()), max_limit);
}

// Runs a platform call; its failure is the platform's, not the caller's.
template <class Call> auto on_platform(Call call) {
    try {
        return call();
    } catch (const DomainError&) {
        // Keeps the not_found of platform_of as it is; the handler below would log it and report
        // the platform as down.
        throw;
    } catch (const std::exception& failure) {
        // The platform's own message goes to the log only; the client gets a general text.
        log::error(std::string("order platform: ") + failure.what());
        throw DomainError(Failure::upstream_failed, "订单平台暂不可用，请稍后再试");
    }
}

json found_order(const OrderPlatforms& platforms, const RequestContext& request) {
    auto order =
        on_platform([&] { return platform_of(platforms, request).order(request.param("order_no")); });
    if (!order) {
        throw DomainError(Failure::not_found, "未找到该订单");
    }
    // What is returned is the content of the optional, not the local itself, so without the move
    // it would be copied.
    return std::move(*order);
}

} // namespace

// The handlers keep a reference to platforms, not a copy, so the map has to outlive the router
// that holds them.
void add_order_routes(auth::GuardedRouter& routes, const OrderPlatforms& platforms) {
    const auto staff = auth::roles::tenant_staff;
    routes.get("/api/platform-configs/status", staff, [&platforms](const RequestContext&, const Caller&) {
        json codes = json::array();
        for (const auto& [code, platform] : platforms) {
            codes.push_back(code);
        }
        return http::json_response(HttpStatus::ok, {{"platforms", std::move(codes)}});
    });
    routes.post(
        "/api/orders/{platform}/query", staff, [&platforms](const RequestContext& request, const Caller&) {
            const auto body = request.json_object();
            const auto order_no = http::trimmed_text(body, "order_no");
            const auto phone = http::trimmed_text(body, "phone");
            if (order_no.empty() && phone.empty()) {
                throw DomainError(Failure::invalid, "请输入订单号或手机号");
            }
            // Read before the platform is looked up, so a bad limit is reported as invalid even
            // when the platform is not configured.
            const auto limit = limit_of(body);
            auto items =
                on_platform([&] { return platform_of(platforms, request).query(order_no, phone, limit); });
            return http::json_response(HttpStatus::ok, {{"items", std::move(items)}});
        });
    routes.get("/api/orders/{platform}/orders/{order_no}", staff,
               [&platforms](const RequestContext& request, const Caller&) {
                   return http::json_response(HttpStatus::ok, found_order(platforms, request));
               });
    routes.get("/api/orders/{platform}/orders/{order_no}/logistics", staff,
               [&platforms](const RequestContext& request, const Caller&) {
                   // An order without logistics, say one not yet paid, answers 200 with empty
                   // fields; only a missing order is a 404.
                   const auto order = found_order(platforms, request);
                   return http::json_response(
                       HttpStatus::ok,
                       order.value("logistics",
                                   json{{"company", ""}, {"tracking_no", ""}, {"traces", json::array()}}));
               });
    routes.post("/api/orders/{platform}/refunds", staff,
                [&platforms](const RequestContext& request, const Caller&) {
                    const auto body = request.json_object();
                    const auto order_no = http::string_field(body, "order_no");
                    const auto limit = limit_of(body);
                    // Unlike the single-order routes, an empty result is a normal answer here: 200
                    // with an empty items list.
                    auto items =
                        on_platform([&] { return platform_of(platforms, request).refunds(order_no, limit); });
                    return http::json_response(HttpStatus::ok, {{"items", std::move(items)}});
                });
}

} // namespace corvana::server::orders
