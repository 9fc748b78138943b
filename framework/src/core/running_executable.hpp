// The file this process was started from, as a restart or an update must name it. Any thread.
#pragma once

#include <filesystem>

namespace fw::detail {

// What /proc/self/exe names. When the file was replaced or removed since the start (the kernel
// then adds " (deleted)"), the path it had: the file to start or replace is the one now there.
// Empty when the system does not say.
std::filesystem::path running_executable();

}  // namespace fw::detail
