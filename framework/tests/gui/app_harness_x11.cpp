/*
 * Gives the X11 window id behind a realised GTK window.
 */
#include <gdk/gdkx.h>

#include "app_harness.hpp"

namespace gui {

unsigned long xid_of(GtkWindow* window) { return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))); }

}  // namespace gui
