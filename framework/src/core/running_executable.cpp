#include "core/running_executable.hpp"

#include <string>
#include <string_view>
#include <system_error>

namespace fw::detail {

std::filesystem::path running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    constexpr std::string_view replaced = " (deleted)";
    const std::string text = path.string();
    // A file really named so, still there, is kept as it is.
    if (text.ends_with(replaced) && !std::filesystem::exists(path, ec))
        return text.substr(0, text.size() - replaced.size());
    return path;
}

}  // namespace fw::detail
