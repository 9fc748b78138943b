// The table of page commands an application answers: the core modules' and its plug-ins'.
// Main thread, once, while the application is built and before any window exists.
#pragma once

#include "fw/ipc.hpp"

namespace fw::detail {

struct app_model;

// Fills the toolkit's commands with the core modules' commands, then each plug-in's, in the order the
// plug-ins were added; a name registered already keeps its first handler.
void register_all_commands(app_model& app);

}  // namespace fw::detail
