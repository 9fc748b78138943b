#pragma once

#include <fw/app.hpp>
#include <fw/window.hpp>

namespace tornavel {

// Builds the window "overlay" on the backend's page at the current backend port.
fw::result<void> open_overlay_window(const fw::app_handle& app);

// Lets the overlay's web view download only from the backend itself.
bool handle_download(const fw::window& view, fw::download_event& event);

// Kills the backend this shell started once a window is destroyed.
void on_window_destroyed(const fw::window& window, const fw::window_event& event);

}  // namespace tornavel
