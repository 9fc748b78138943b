// What GTK does not keep for a toplevel window but window commands need: the mouse button held
// down on it (to start a move from), and the keep-above state last asked for (without a window
// manager nobody confirms a change, so GDK's state would stay as it was).
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace fw::detail {
struct app_model;
}

namespace fw::detail::commands {

struct held_button {
    guint button = 0;
    double x_root = 0;  // where it went down, in the screen's logical pixels
    double y_root = 0;
    guint32 time = 0;
};

// Starts watching button presses and window states on every widget of the process for as long as
// `app` keeps its window_tracking slot; more calls do nothing. Must run before the presses that it
// should see.
void track_windows(app_model& app);

// The button pressed on `window` (or a widget inside it) that is still down, if any. A move or resize
// drag takes the pointer away from the window's widgets, so the release may never be seen: the
// pointer's current button state decides.
std::optional<held_button> button_held_on(GtkWindow* window);
// Forgets the press, once a drag has used it.
void forget_button(GtkWindow* window);

bool keeps_above(GtkWindow* window);
void set_keeps_above(GtkWindow* window, bool above);

}  // namespace fw::detail::commands
