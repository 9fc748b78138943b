// Starting a child process with posix_spawn from a clean state. Any thread; it reads this
// process's environment, so nothing may change it meanwhile.
#pragma once

#include <sys/types.h>

#include <array>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fw {

struct spawn_request {
    // Run as it stands, also as argument zero: never looked up in PATH, never through a shell.
    std::filesystem::path program{};
    std::vector<std::string> args{};
    // Entered before the program runs; this process's own when empty.
    std::filesystem::path working_dir{};
    // Added to the base environment, in place of variables of the same name.
    std::map<std::string, std::string> env{};
    // Descriptors that become the child's standard input, output and error; -1 passes this
    // process's own.
    std::array<int, 3> streams{-1, -1, -1};

    // Less common needs (test harnesses): argument zero when it is not `program`; the base
    // environment ("NAME=value" entries) when it is not this process's; further descriptors the
    // child gets (its number -> a descriptor here); a process group of the child's own.
    std::string arg0{};
    std::optional<std::vector<std::string>> base_env{};
    std::map<int, int> extra_fds{};
    bool own_process_group = false;
};

// Starts the program, in this process's group unless asked otherwise. The child starts with no
// signal blocked and SIGPIPE at its default (a mask on the calling thread, or a SIGPIPE that the
// GUI toolkit ignores, must not leak into it), and with no descriptor but its standard streams and
// the ones it is given. Gives the system's error when
// the folder cannot be entered or the program cannot be run; a program that starts and then exits
// counts as started.
std::expected<pid_t, std::error_code> spawn(const spawn_request& request);

// Blocks until the child has ended and reaps it, however often signals interrupt the wait: its
// wait status, or the system's error.
std::expected<int, std::error_code> wait_for_child(pid_t pid);

}  // namespace fw
