#include "gtk/command_setup.hpp"

#include "gtk/app_toolkit.hpp"
#include "gtk/commands/app_event_commands.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/window_tracking.hpp"

namespace fw::detail {

void register_all_commands(app_model& app) {
    auto& registry = toolkit_of(app).commands;
    commands::register_app_commands(registry);
    commands::register_event_commands(registry);
    commands::register_core_commands(registry);
    // Before any window exists, so that no press goes unseen.
    commands::track_windows(app);
    for (const auto& p : app.plugins) p->register_commands(registry);
}

}  // namespace fw::detail
