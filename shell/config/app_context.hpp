#pragma once

#include <fw/context.hpp>

#include "config/embedded_assets.hpp"

namespace tornavel {

// The whole build-time context that the framework builds the application from: identity, security
// settings, updater settings, the embedded page, the default window icon, the page scripts and the
// access checker made from the IPC policy. Reads no environment, file or argument, so every launch
// gets the same context. Throws std::runtime_error, naming the value and where it is parsed, if a
// fixed value fails to parse (the build's own values never do).
fw::app_context build_app_context(fw::embedded_assets assets = make_embedded_assets());

// The names the overlay page and the bridge meet by ("__TORNAVEL_FW__" is what the page calls).
fw::wire_names shell_wire_names();

}  // namespace tornavel
