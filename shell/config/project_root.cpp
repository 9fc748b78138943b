/*
 * Turns the compile-time root string into a path, or gives nothing when the build recorded an
 * empty string.
 */
#include "config/project_root.hpp"

#include <string_view>

namespace tornavel {

std::optional<std::filesystem::path> project_root() {
    constexpr std::string_view root = TORNAVEL_PROJECT_ROOT;
    if (root.empty()) return std::nullopt;
    return std::filesystem::path(root);
}

}  // namespace tornavel
