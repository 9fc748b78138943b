#include "gtk/command_setup.hpp"

#include "gtk/app_state.hpp"
#include "gtk/commands/app_event_commands.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/window_tracking.hpp"

namespace fw::detail {

void register_all_commands(app_state& app) {
    commands::register_app_commands(app.commands);
    commands::register_event_commands(app.commands);
    commands::register_core_commands(app.commands);
    // Before any window exists, so that no press goes unseen.
    commands::track_windows(app);
    for (const auto& p : app.plugins) p->register_commands(app.commands);
}

}  // namespace fw::detail
