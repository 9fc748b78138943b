#pragma once

// The shell's own log, "overlay-shell.log": one appended line per call. Any thread; no lock, and
// several shell processes may append to the same file.

#include <filesystem>
#include <string_view>

#include <fw/app.hpp>

namespace tornavel {

// Where the log goes now: TORNAVEL_RUNTIME_DIR/state; else, when the shell is `packaged`, <local
// data>/Tornavel/state (the temporary directory in place of the local data one when there is none);
// else the project root's "state" folder, or the temporary directory itself when there is no
// project root.
std::filesystem::path log_folder(const fw::app_handle& app, bool packaged);

// Appends "[overlay-shell] <message>\n" in log_folder(app, packaged). A line that cannot be written
// is lost without a word.
void log_fallback(const fw::app_handle& app, bool packaged, std::string_view message);

}  // namespace tornavel
