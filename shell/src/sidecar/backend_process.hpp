#pragma once

// The backend as a child of the shell: where its packaged executable lies, how it is started and
// how the one this shell started is stopped. Any thread; spawn_backend runs on the main thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fw/app.hpp>

#include "src/sidecar/backend_child.hpp"
#include "src/sidecar/backend_command.hpp"

namespace tornavel {

// "backend/tornavel-backend" in the resource directory when it is a regular file (links followed);
// read afresh at every call. Finding it is what makes a shell packaged.
std::optional<std::filesystem::path> frozen_backend_exe(const fw::app_handle& app);

// The launch that spawn_backend makes now: the packaged executable when there is one, else the
// development interpreter of the project root.
BackendCommand backend_command(const fw::app_handle& app);

// Starts the backend; the caller has made sure that nothing answers on the port.
std::expected<BackendChild, std::error_code> spawn_backend(const fw::app_handle& app);

// Tells the backend which process started it (TORNAVEL_PARENT_PID); nothing else changes.
void bind_to_this_shell(BackendCommand& command);

// Kills and reaps the child this shell started, if Sidecar still holds it, then waits for the
// backend port to close. Blocks; never on the main thread while the window lives.
void stop_backend(const fw::app_handle& app);

}  // namespace tornavel
