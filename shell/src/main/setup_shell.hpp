#pragma once

#include <fw/app.hpp>

namespace tornavel {

// The setup hook: clears orphans, checks the backend on the port, starts one when the port is
// silent, opens the overlay window and starts the update task. Blocks the main thread throughout.
fw::result<void> setup_shell(const fw::app_handle& app);

}  // namespace tornavel
