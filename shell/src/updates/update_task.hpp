#pragma once

#include <optional>

#include <fw/app.hpp>
#include <fw/json.hpp>

namespace tornavel {

// The once-per-launch update task: check, decide, install. Runs on a worker of its own and blocks
// it; it reports only through the log, the dialogs, the page events and the restart.
void check_for_updates(fw::app_handle app);

// The backend's settings, waiting up to 180 tries for them. Blocks.
std::optional<fw::json> wait_for_backend_settings();

// True exactly when the settings hold "auto_update" as the boolean true.
bool auto_update_enabled(const std::optional<fw::json>& settings);

}  // namespace tornavel
