/*
 * Adds the handlers of every core module. Each registrar is independent, so the order of these
 * calls does not change what gets registered.
 */
#include "gtk/commands/core_commands.hpp"

namespace fw::detail::commands {

void register_core_commands(ipc::command_registry& registry) {
    register_window_commands(registry);
    register_webview_commands(registry);
    register_path_commands(registry);
    register_resources_commands(registry);
    register_image_commands(registry);
    register_menu_commands(registry);
    register_tray_commands(registry);
}

}  // namespace fw::detail::commands
