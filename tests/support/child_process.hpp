#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// How a child ended: the code it exited with, or the signal that ended it.
struct exit_status {
    std::optional<int> code;
    std::optional<int> signal;

    bool exited_with(int expected) const { return code == expected; }
    bool killed_by(int expected) const { return signal == expected; }
};

std::string describe(const exit_status& status);

struct launch_options {
    // Run as given: a path with a '/', or a name looked up in the PATH of `env`.
    std::string program{};
    // argv[1] onwards; argv[0] is `program`.
    std::vector<std::string> args{};
    environment env = environment::current();
    // The child's working directory; the parent's when not set.
    std::optional<std::filesystem::path> working_dir{};
    // Where standard output and error go; files in a folder of the child_process's own when not set.
    std::optional<std::filesystem::path> stdout_path{};
    std::optional<std::filesystem::path> stderr_path{};
    // Descriptors handed to the child: child fd number -> a descriptor of this process.
    std::map<int, int> extra_fds{};
};

// A program started with exact arguments (no shell) in a process group of its own. Standard input
// is /dev/null; standard output and error go to files that can be read while it runs and after.
// The destructor kills the whole group and reaps the child.
// One thread at a time.
class child_process {
public:
    explicit child_process(launch_options options);
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return m_pid; }

    // The status once the child has ended within `timeout`; nothing while it still runs.
    std::optional<exit_status> wait(std::chrono::milliseconds timeout);
    // Whether the child has ended, without waiting.
    bool running();

    // Sends `signal` to the child alone, or to its whole process group. False when it could not be sent.
    bool send_signal(int signal);
    bool signal_group(int signal);

    // Everything written so far.
    std::string stdout_text() const;
    std::string stderr_text() const;
    const std::filesystem::path& stdout_path() const { return m_stdout_path; }
    const std::filesystem::path& stderr_path() const { return m_stderr_path; }

    // Waits until standard output / error holds `needle`.
    bool wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) const;
    bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) const;

private:
    std::optional<exit_status> reap(bool block);

    std::unique_ptr<temp_dir> m_capture_dir;
    std::filesystem::path m_stdout_path;
    std::filesystem::path m_stderr_path;
    pid_t m_pid = -1;
    std::optional<exit_status> m_status;
};

}  // namespace test_support
