// The two halves of plugin:window: the queries and the actions.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include "fw/ipc.hpp"
#include "fw/json.hpp"

namespace fw::detail::commands {

void add_window_queries(ipc::command_registry& registry);
void add_window_actions(ipc::command_registry& registry);

// The window's outer frame on the screen, in logical pixels (its own area where no frame is known).
GdkRectangle outer_frame(GtkWindow* window);

}  // namespace fw::detail::commands
