// The framework's core command modules that pages reach through the IPC bridge: window, web view,
// path, resources, image, menu and tray. Each function adds its module's handlers under their wire
// names ("plugin:<module>|<command>"); the argument and result shapes are described beside the handlers.
// Call them on the main thread, once per registry, before the bridge dispatches anything.
#pragma once

#include <string_view>

#include "fw/ipc.hpp"

namespace fw::detail::commands {

void register_window_commands(ipc::command_registry& registry);
void register_webview_commands(ipc::command_registry& registry);
void register_path_commands(ipc::command_registry& registry);
void register_resources_commands(ipc::command_registry& registry);
void register_image_commands(ipc::command_registry& registry);
void register_menu_commands(ipc::command_registry& registry);
void register_tray_commands(ipc::command_registry& registry);

// All of the above.
void register_core_commands(ipc::command_registry& registry);

// Events that these modules send to the page of the window that created the menu or tray icon.
// "fw://menu-event": {"id": <item id text>, "rid": <item resource id>} when the user picks an item
// (check items report after their state changed).
inline constexpr std::string_view menu_event = "fw://menu-event";
// "fw://tray-event": {"id": <tray id text>, "rid": <tray resource id>, "type": "Scroll",
// "delta": <integer>, "direction": "up" | "down" | "left" | "right"} when the user scrolls on the icon.
inline constexpr std::string_view tray_event = "fw://tray-event";

}  // namespace fw::detail::commands
