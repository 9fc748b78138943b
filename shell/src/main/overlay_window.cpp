/*
 * Opens the frameless, transparent, always-on-top window labelled overlay, pointed at the local
 * backend, the label the IPC policy grants commands to. Its downloads are restricted to that
 * backend. When any window is destroyed, the sidecar's child process is killed.
 */
#include "src/main/overlay_window.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <string>

#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/sidecar.hpp"

namespace tornavel {

fw::result<void> open_overlay_window(const fw::app_handle& app) {
    const std::string address = fmt::format("http://127.0.0.1:{}/overlay", backend_port());
    auto url = fw::url::parse(address);
    if (!url) return fw::fail(fmt::format("invalid overlay address {}: {}", address, url.error().message));

    auto window = fw::window::build(app, fw::window_options{
                                             .label = "overlay",
                                             .url = std::move(*url),
                                             .title = "Tornavel",
                                             .inner_size = {88, 88},
                                             .min_inner_size = fw::logical_size{80, 80},
                                             .resizable = false,
                                             .transparent = true,
                                             .decorations = false,
                                             .always_on_top = true,
                                             .on_download = handle_download,
                                         });
    // Only the error is passed on; the built window is not kept here.
    if (!window) return std::unexpected(window.error());
    return {};
}

namespace {

// A URL with no host or no port number is never treated as coming from the backend.
bool from_backend(const fw::url& url) {
    const auto host = url.serialized_host();
    const auto port = url.port_number();
    // The port is compared as text, so a port text with leading zeros admits no download at all.
    return host && *host == "127.0.0.1" && port && std::to_string(*port) == backend_port();
}

}  // namespace

bool handle_download(const fw::window&, fw::download_event& event) {
    // Only a new download request is checked; every other download event is let through.
    if (event.type != fw::download_event::kind::requested) return true;
    // Redirects must not bring the data from elsewhere either.
    if (from_backend(event.url) && (!event.redirected_to || from_backend(*event.redirected_to))) return true;
    std::fprintf(stderr, "Tornavel: blocked download from unexpected origin: %s\n", event.url.href().c_str());
    return false;
}

// This reacts to the destroyed event of any window, not only the overlay. The lock keeps the
// take-and-kill of the child from overlapping other users of the sidecar's mutex.
void on_window_destroyed(const fw::window& window, const fw::window_event& event) {
    if (event.type != fw::window_event::kind::destroyed) return;
    auto* sidecar = window.app().state<Sidecar>();
    if (!sidecar) return;
    std::lock_guard lock(sidecar->mutex);
    // exchange leaves the child empty, so a later destroyed event finds nothing to kill.
    if (auto child = std::exchange(sidecar->child, std::nullopt)) {
        // No wait: the process ends right after its last window, and the zombie with it.
        child->kill();
    }
}

}  // namespace tornavel
