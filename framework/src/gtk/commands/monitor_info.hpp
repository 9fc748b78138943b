// Monitors as pages see them, in physical pixels:
//   {"name": text | null, "position": {"x", "y"}, "size": {"width", "height"},
//    "workArea": {"position": {"x", "y"}, "size": {"width", "height"}}, "scaleFactor": number}
// "name" is the model the monitor reports (null when it reports none); "workArea" leaves out panels.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include "fw/json.hpp"

namespace fw::detail::commands {

json monitor_json(GdkMonitor* monitor);
// Every monitor of the display, in GDK's order.
json all_monitors_json(GdkDisplay* display);
// The monitor whose area holds the physical point (x, y); null when none does.
json monitor_at_json(GdkDisplay* display, double x, double y);

}  // namespace fw::detail::commands
