#pragma once

// The backend as a child of the shell: where its packaged executable lies, the launch being
// prepared, the child it becomes and how the one this shell started is stopped. Any thread (a
// BackendChild one at a time: Sidecar's mutex guards it); spawn_backend runs on the main thread and
// reads this process's environment, so nothing may change it meanwhile.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fw/app.hpp>

namespace tornavel {

// Owns the right to signal and reap one child by its pid, which stays this process's own until
// it is reaped. Dropping the handle neither signals nor waits: an unreaped child stays a zombie
// until the shell ends.
class BackendChild {
public:
    explicit BackendChild(pid_t pid) : m_pid(pid) {}
    BackendChild(BackendChild&& other) noexcept;
    BackendChild& operator=(BackendChild&& other) noexcept;
    BackendChild(const BackendChild&) = delete;
    BackendChild& operator=(const BackendChild&) = delete;
    ~BackendChild() = default;

    pid_t pid() const { return m_pid; }

    // SIGKILL; a child that is already gone is no error worth reporting.
    void kill() const;

    // Blocks until the child has ended and reaps it; the exit status and any error are dropped.
    // The handle is spent afterwards: its pid may already belong to another process.
    void wait();

private:
    pid_t m_pid;
};

struct BackendCommand {
    // Run as it stands, also as argument zero: never looked up in PATH, never through a shell.
    std::filesystem::path program;
    std::vector<std::string> args;
    // Entered before the program runs; the shell's own when empty.
    std::filesystem::path working_dir;
    // Added to the shell's own environment, in place of variables of the same name.
    std::map<std::string, std::string> env;
};

// Starts the program with the shell's standard streams, in the shell's process group, from a clean
// signal state. Gives the operating system's error when the folder cannot be entered or the
// program cannot be run; a program that starts and then exits counts as started.
std::expected<BackendChild, std::error_code> start_command(const BackendCommand& command);

// "backend/tornavel-backend" in the resource directory when it is a regular file (links followed);
// read afresh at every call. Finding it is what makes a shell packaged.
std::optional<std::filesystem::path> frozen_backend_exe(const fw::app_handle& app);

// Whether the shell is packaged now: frozen_backend_exe finds the executable.
bool packaged(const fw::app_handle& app);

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
