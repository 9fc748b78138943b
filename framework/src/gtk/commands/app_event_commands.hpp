// The page commands of the framework's "app" and "event" modules ("plugin:app|…", "plugin:event|…").
// Main thread, while the application is built.
#pragma once

#include "fw/ipc.hpp"

namespace fw::detail::commands {

void register_app_commands(ipc::command_registry& registry);
void register_event_commands(ipc::command_registry& registry);

}  // namespace fw::detail::commands
