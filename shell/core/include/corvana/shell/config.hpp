// Settings of the desktop program fixed when it is built.
#pragma once

#include "corvana/product.hpp"

#include <string_view>

namespace corvana::shell::config {

inline constexpr std::string_view product_name = product::name;
inline constexpr std::string_view version = product::version;
inline constexpr std::string_view company = "corvanacloud";
inline constexpr std::string_view description = product::description;
// Key of the single-instance guard, the notification identity and the data directory name.
inline constexpr const char* application_id = product::desk_app_id;
inline constexpr const char* icon_name = product::desk_app_id;

inline constexpr std::string_view window_label = "main";
inline constexpr int window_width = 1366;
inline constexpr int window_height = 860;
inline constexpr int window_min_width = 1024;
inline constexpr int window_min_height = 700;

// The local origin that serves the embedded web build.
inline constexpr const char* scheme = product::local_scheme;
inline constexpr std::string_view origin = product::local_origin;
inline constexpr const char* start_uri = product::local_start_uri;

inline constexpr std::string_view tray_id = "main-tray";
inline constexpr std::string_view menu_show_id = "show";
inline constexpr std::string_view menu_show_text = "显示主窗口";
inline constexpr std::string_view menu_quit_id = "quit";
inline constexpr std::string_view menu_quit_text = "退出";

} // namespace corvana::shell::config
