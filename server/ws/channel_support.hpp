// What both live channels need: frames made from JSON, and blocking work run off the I/O strand.
#pragma once

#include "ws/channel_hub.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>

namespace corvana::server::ws {

inline Frame frame_of(const nlohmann::json& body) {
    return std::make_shared<const std::string>(
        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

inline Frame simple_frame(std::string_view type) {
    return frame_of(nlohmann::json{{"type", type}});
}

// Runs blocking work on the worker pool and resumes on the caller's strand with its result; its
// exceptions are rethrown here.
//
// Awaitables are made in statements of their own throughout the channels: GCC 12 mishandles
// temporaries with destructors that live across a co_await (they can be destroyed twice).
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work>> on_workers(const boost::asio::any_io_executor& workers,
                                                              Work work) {
    auto task = boost::asio::co_spawn(
        workers,
        [work = std::move(work)]() -> boost::asio::awaitable<std::invoke_result_t<Work>> {
            co_return work();
        },
        boost::asio::use_awaitable);
    co_return co_await std::move(task);
}

} // namespace corvana::server::ws
