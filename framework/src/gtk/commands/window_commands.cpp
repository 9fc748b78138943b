// plugin:window — queries and actions on the application's windows.
//
// Every command takes an optional "label": the window to act on; without it, the window whose page
// sent the command. An unknown label is an error. Results are in physical pixels (logical pixels
// times "scale_factor"), integers; sizes and positions that pages send carry their unit:
//   Size     = {"type": "Logical" | "Physical", "width": number, "height": number}   (1 .. 32767)
//   Position = {"type": "Logical" | "Physical", "x": number, "y": number}            (-32768 .. 32767)
// The queries are described in window_queries.cpp, the actions in window_actions.cpp.
#include "fw/ipc.hpp"
#include "gtk/commands/core_commands.hpp"
#include "gtk/commands/window_commands.hpp"
#include "gtk/commands/window_tracking.hpp"

namespace fw::detail::commands {

GdkRectangle outer_frame(GtkWindow* window) {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_get_frame_extents(gdk, &frame);
        return frame;
    }
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
    return frame;
}

void register_window_commands(ipc::command_registry& registry) {
    add_window_queries(registry);
    add_window_actions(registry);
}

}  // namespace fw::detail::commands
