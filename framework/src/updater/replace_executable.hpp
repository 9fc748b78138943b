#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "fw/error.hpp"

namespace fw::updater_detail {

// Puts `bytes` in place of `target` as an executable (mode 0755) in one rename: a new file in the
// same folder, flushed to disk, then renamed over it. A symbolic link is followed, so the file it
// names is replaced. When the folder does not let this process write, the same steps run as root
// through `elevation_program` (pkexec), which asks for a password.
result<void> replace_executable(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                const std::filesystem::path& elevation_program);

// Whether replace_executable() can work at all: the folder lets this process write, or
// `elevation_program` is there to run. Nothing is written.
result<void> check_replaceable(const std::filesystem::path& target, const std::filesystem::path& elevation_program);

}  // namespace fw::updater_detail
