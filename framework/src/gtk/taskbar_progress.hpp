// The progress shown on the desktop launcher's entry for the application (through libunity, when it
// is installed and a launcher listens).
// Main thread: libunity sends its changes from the main loop.
#pragma once

#include <cstdint>
#include <optional>

#include "fw/window.hpp"

namespace fw::detail {

struct app_model;

// none hides the progress; the other states show it, and a percentage sets the filled share.
// Does nothing when libunity cannot be loaded.
void show_launcher_progress(app_model& app, progress_status status, std::optional<std::uint64_t> percent);

}  // namespace fw::detail
