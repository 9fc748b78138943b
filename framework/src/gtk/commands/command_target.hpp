// Which window a command acts on: the one named by its optional "label" argument, else the window
// whose page sent it; and that window's GTK objects while it lives.
// Main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "fw/ipc.hpp"
#include "fw/window.hpp"

namespace fw::detail::commands {

// An error when "label" is not text or names no live window, or when the calling window is gone.
result<fw::window> target_window(const ipc::invoke_context& context);

// Null once the window is gone.
GtkWindow* gtk_window_of(const fw::window& window);
WebKitWebView* web_view_of(const fw::window& window);

// The target's GTK window, or the error of target_window() / of a window that is gone.
result<GtkWindow*> target_gtk_window(const ipc::invoke_context& context);

}  // namespace fw::detail::commands
