// Workaround: Boost 1.74's <boost/asio/awaitable.hpp> uses std::exchange without including <utility>.
// Files that use Asio coroutines include this header before any other Asio header (a quoted include
// that leads here comes first). Remove it once the oldest Boost we build with is 1.75 or newer.
#pragma once

// clang-format off
#include <utility>
#include <boost/asio/awaitable.hpp>
// clang-format on
