#pragma once

// A backend launch being prepared, and its start. Any thread; the start reads this process's
// environment, so nothing may change it meanwhile.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "src/sidecar/backend_child.hpp"

namespace tornavel {

struct BackendCommand {
    // Run as it stands, also as argument zero: never looked up in PATH, never through a shell.
    std::filesystem::path program;
    std::vector<std::string> args;
    // Entered before the program runs; the shell's own when empty.
    std::filesystem::path working_dir;
    // Added to the shell's own environment, in place of variables of the same name.
    std::map<std::string, std::string> env;
};

// Starts the program with the shell's standard streams, in the shell's process group. Gives the
// operating system's error when the folder cannot be entered or the program cannot be run; a
// program that starts and then exits counts as started.
std::expected<BackendChild, std::error_code> start_command(const BackendCommand& command);

}  // namespace tornavel
