#pragma once

// The project root fixed when the shell was built: home of the development backend and its log.

#include <filesystem>
#include <optional>

namespace tornavel {

// Nothing when the build recorded no root (the shell's source folder had no parent).
std::optional<std::filesystem::path> project_root();

}  // namespace tornavel
