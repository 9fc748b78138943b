/*
 * Finds the user's home folder and XDG folders. home_dir prefers a non-empty HOME and otherwise
 * asks the password database. xdg_base_dir takes an absolute path from the named variable, or else
 * a folder below home. user_dir reads user-dirs.dirs in the config folder, and download_dir falls
 * back to home, then to the root.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/read_file.hpp"
#include "fw/paths.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;

// The value of a line XDG_<key>_DIR="...", unescaped; nothing for any other line.
std::optional<std::string> user_dirs_value(std::string_view line, std::string_view prefix) {
    // The prefix ends with the opening quote, so a line that is just the prefix also ends with
    // '"'. The length check refuses it.
    if (!line.starts_with(prefix) || !line.ends_with('"') || line.size() <= prefix.size()) return std::nullopt;
    const std::string_view value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash makes the next character literal; a backslash in last place is kept as it
        // is.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        unescaped += value[i];
    }
    return unescaped;
}

}  // namespace

std::optional<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);

    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit, so 16 KiB is the starting size. ERANGE doubles the buffer until
    // the entry fits.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return fs::path(found->pw_dir);
}

result<fs::path> xdg_base_dir(const char* variable, std::string_view below_home) {
    if (const char* value = std::getenv(variable)) {
        fs::path path(value);
        // A relative value is ignored, as the XDG base directory rules say, and the folder below
        // home is used.
        if (path.is_absolute()) return path;
    }
    auto home = home_dir();
    if (!home) return fail("no home directory could be found");
    return *home / below_home;
}

std::optional<fs::path> user_dir(std::string_view key) {
    auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    auto home = home_dir();
    if (!config || !home) return std::nullopt;
    const auto text = detail::read_file(*config / "user-dirs.dirs");
    if (!text) return std::nullopt;

    const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
    std::optional<fs::path> found;
    std::string_view rest = *text;
    // Every line is read and the last match wins.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const auto value = user_dirs_value(line, prefix);
        if (!value) continue;
        // Only "$HOME" alone or followed by '/' is expanded: "$HOME/Music" gives <home>/Music,
        // while "$HOMEx" is skipped.
        if (value->starts_with("$HOME")) {
            const std::string below = value->substr(5);
            if (!below.empty() && below.front() != '/') continue;
            found = fs::path(home->string() + below);
        } else if (value->starts_with('/')) {
            found = fs::path(*value);
        }
    }
    // Appending "" gives both sides a trailing separator, so /home/u and /home/u/ compare equal. A
    // folder that is home itself counts as unset.
    if (found && (*found / "").lexically_normal() == (*home / "").lexically_normal()) return std::nullopt;
    return found;
}

fs::path download_dir() {
    if (auto folder = user_dir("DOWNLOAD")) return *folder;
    // Without any home, the root folder rather than a relative path.
    return home_dir().value_or("/");
}

}  // namespace fw
