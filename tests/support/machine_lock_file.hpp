#pragma once

#include <filesystem>

namespace test_support {

// Opens (making it when missing) a file that test processes of every user on this machine lock with
// flock(); the descriptor is the caller's to close. Throws std::runtime_error when it cannot.
// Any thread.
int open_machine_lock_file(const std::filesystem::path& path);

}  // namespace test_support
