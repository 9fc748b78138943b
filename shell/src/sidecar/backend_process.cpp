/*
 * Builds, starts and stops the backend child process. backend_command uses the packaged executable
 * when frozen_backend_exe finds it under the resource directory, and otherwise the project root's
 * virtual-environment python running server.run. Either way it sets the server port and the parent
 * pid in the child's environment, and spawn_backend passes the result to start_command.
 * BackendChild holds the pid, and a move leaves the source at -1, so only one handle signals or
 * reaps. stop_backend takes the child out of Sidecar under its mutex, kills and reaps it outside
 * the lock, then probes until the port closes.
 */
#include "src/sidecar/backend_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <utility>

#include <fw/spawn.hpp>

#include "config/project_root.hpp"
#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/sidecar.hpp"

namespace tornavel {

namespace fs = std::filesystem;

// The moved-from handle gets -1, which kill and wait both treat as spent.
BackendChild::BackendChild(BackendChild&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

BackendChild& BackendChild::operator=(BackendChild&& other) noexcept {
    // The pid held before is dropped without a signal or a wait, as when a handle is destroyed.
    m_pid = std::exchange(other.m_pid, -1);
    return *this;
}

void BackendChild::kill() const {
    // A pid of 0 or below would signal whole process groups.
    if (m_pid > 0) ::kill(m_pid, SIGKILL);
}

void BackendChild::wait() {
    if (m_pid <= 0) return;
    (void)fw::wait_for_child(m_pid);
    // Marking the handle spent keeps a second wait, or a later kill, from reaching a pid the
    // system may have handed to another process.
    m_pid = -1;
}

std::expected<BackendChild, std::error_code> start_command(const BackendCommand& command) {
    const auto pid = fw::spawn({.program = command.program,
                                .args = command.args,
                                .working_dir = command.working_dir,
                                .env = command.env});
    if (!pid) return std::unexpected(pid.error());
    return BackendChild(*pid);
}

std::optional<fs::path> frozen_backend_exe(const fw::app_handle& app) {
    auto resources = app.path().resource_dir();
    if (!resources) return std::nullopt;
    fs::path executable = *resources / "backend" / "tornavel-backend";
    std::error_code error;
    // Any filesystem error counts as not found, the same as a missing file.
    if (!fs::is_regular_file(executable, error)) return std::nullopt;
    return executable;
}

bool packaged(const fw::app_handle& app) { return frozen_backend_exe(app).has_value(); }

BackendCommand backend_command(const fw::app_handle& app) {
    // Read once, so both branches give the child the same port.
    const std::string port = backend_port();
    BackendCommand command;
    if (auto executable = frozen_backend_exe(app)) {
        command.program = *executable;
        command.working_dir = executable->parent_path();
        command.env["TORNAVEL_SERVER_PORT"] = port;
        // Resolved again: the installation may have moved since the executable was found.
        if (auto resources = app.path().resource_dir())
            command.env["TORNAVEL_RESOURCE_DIR"] = (*resources / "weights").string();
    } else {
        // Without a project root the program stays empty, and the start fails as for a missing file.
        if (auto root = project_root()) {
            // A root of /opt/tornavel gives /opt/tornavel/.venv/bin/python, which is then run as
            // "python -m server.run" from the root.
            command.program = *root / ".venv" / "bin" / "python";
            command.working_dir = *root;
        }
        command.args = {"-m", "server.run"};
        command.env["TORNAVEL_SERVER_PORT"] = port;
    }
    // Applied in both branches, after the other variables are set.
    bind_to_this_shell(command);
    return command;
}

std::expected<BackendChild, std::error_code> spawn_backend(const fw::app_handle& app) {
    return start_command(backend_command(app));
}

void bind_to_this_shell(BackendCommand& command) {
    command.env["TORNAVEL_PARENT_PID"] = std::to_string(static_cast<unsigned>(::getpid()));
}

void stop_backend(const fw::app_handle& app) {
    std::optional<BackendChild> child;
    if (auto* sidecar = app.state<Sidecar>()) {
        // The lock is held only to take the child. The kill and the blocking wait run after it is
        // released, so other holders of the mutex are not kept waiting.
        std::lock_guard lock(sidecar->mutex);
        child = std::exchange(sidecar->child, std::nullopt);
    }
    if (child) {
        child->kill();
        child->wait();
    }
    // Runs even when no child was held, so a backend this shell did not start still delays the
    // return until its port closes or the probes run out.
    until_backend_down();
}

}  // namespace tornavel
