// Reading a whole file through a descriptor opened close-on-exec, so that a child started
// meanwhile on another thread never inherits it. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fw::detail {

// Every byte of the file; nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace fw::detail
