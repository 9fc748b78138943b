/*
 * Maps the page's numbers and names for well-known folders to the enum and back, and resolves each
 * folder to a path for one application. Every lookup scans the one names table, so that table is
 * the only place where a name and its enum value meet. locate() builds each path from the
 * environment, the user-dirs settings, the home directory or the application's own path resolver.
 * Per-application folders join the app's identifier or a fixed subfolder onto a base. A failed
 * base passes its error through unchanged.
 */
#include "gtk/commands/base_directory.hpp"

#include <fw/paths.hpp>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fw::detail::commands {
namespace {

namespace fs = std::filesystem;

// Each enum value with the name pages use for it; the lookups below scan it in order. The count,
// 23, has to match the entries, and a new enum value needs a row here or it gets no name and no
// number lookup.
constexpr std::array<std::pair<base_directory, std::string_view>, 23> names{{
    {base_directory::audio, "Audio"},
    {base_directory::cache, "Cache"},
    {base_directory::config, "Config"},
    {base_directory::data, "Data"},
    {base_directory::local_data, "LocalData"},
    {base_directory::document, "Document"},
    {base_directory::download, "Download"},
    {base_directory::picture, "Picture"},
    {base_directory::public_share, "Public"},
    {base_directory::video, "Video"},
    {base_directory::resource, "Resource"},
    {base_directory::temp, "Temp"},
    {base_directory::app_config, "AppConfig"},
    {base_directory::app_data, "AppData"},
    {base_directory::app_local_data, "AppLocalData"},
    {base_directory::app_cache, "AppCache"},
    {base_directory::app_log, "AppLog"},
    {base_directory::desktop, "Desktop"},
    {base_directory::executable, "Executable"},
    {base_directory::font, "Font"},
    {base_directory::home, "Home"},
    {base_directory::runtime, "Runtime"},
    {base_directory::template_dir, "Template"},
}};

// Fails when fw::home_dir() finds nothing, so that callers can join subfolders through below()
// without checking first.
result<fs::path> home() {
    if (auto found = fw::home_dir()) return *found;
    return fail("no home directory could be found");
}

result<fs::path> xdg(const char* variable, const char* fallback) { return fw::xdg_base_dir(variable, fallback); }

// The key is the user-dirs name without its XDG_ prefix and _DIR suffix, for example "MUSIC". The
// error message uses "what" so that it names the folder the way a page asked for it.
result<fs::path> special(std::string_view key, std::string_view what) {
    if (auto found = fw::user_dir(key)) return *found;
    return fail("no " + std::string(what) + " directory is configured");
}

// Keeps a failed base as it is, so that the error names the missing base rather than the
// subfolder. With a base of /home/u/.config and a rest of "org.sample.notes", the result is
// /home/u/.config/org.sample.notes.
result<fs::path> below(result<fs::path> base, const fs::path& rest) {
    if (!base) return base;
    return *base / rest;
}

}  // namespace

// Checks only against the table, so 0, 24 or a negative number gives nullopt instead of an
// out-of-range enum value. For example, 13 gives app_config.
std::optional<base_directory> base_directory_from_number(long long number) {
    for (const auto& [directory, name] : names)
        if (static_cast<long long>(directory) == number) return directory;
    return std::nullopt;
}

std::optional<base_directory> base_directory_from_name(std::string_view wanted) {
    for (const auto& [directory, name] : names)
        if (name == wanted) return directory;
    return std::nullopt;
}

// Returns an empty view for a value that has no table row.
std::string_view name_of(base_directory directory) {
    for (const auto& [d, name] : names)
        if (d == directory) return name;
    return {};
}

// Each case either returns a path or returns the first error met on the way. The identifier is
// read up front, but only the app_config, app_data and app_cache cases use it.
result<fs::path> locate(base_directory directory, const app_handle& app) {
    const fs::path identifier = app.context().config.identifier;
    const auto& paths = app.path();
    switch (directory) {
        case base_directory::audio: return special("MUSIC", "audio");
        case base_directory::cache: return xdg("XDG_CACHE_HOME", ".cache");
        case base_directory::config: return xdg("XDG_CONFIG_HOME", ".config");
        // Linux has no separate roaming folder, so both numbers resolve to the same local data
        // directory.
        case base_directory::data:
        case base_directory::local_data: return paths.local_data_dir();
        case base_directory::document: return special("DOCUMENTS", "document");
        case base_directory::download: return special("DOWNLOAD", "download");
        case base_directory::picture: return special("PICTURES", "picture");
        case base_directory::public_share: return special("PUBLICSHARE", "public");
        case base_directory::video: return special("VIDEOS", "video");
        case base_directory::resource: return paths.resource_dir();
        case base_directory::temp: return paths.temp_dir();
        case base_directory::app_config: return below(xdg("XDG_CONFIG_HOME", ".config"), identifier);
        case base_directory::app_data: return below(paths.local_data_dir(), identifier);
        case base_directory::app_local_data: return paths.app_local_data_dir();
        case base_directory::app_cache: return below(xdg("XDG_CACHE_HOME", ".cache"), identifier);
        case base_directory::app_log: return below(paths.app_local_data_dir(), "logs");
        // A user-dirs entry wins. Without one, the folder falls back to Desktop under the home
        // directory, and that fallback fails only when there is no home.
        case base_directory::desktop:
            if (auto found = fw::user_dir("DESKTOP")) return *found;
            return below(home(), "Desktop");
        case base_directory::executable: return xdg("XDG_BIN_HOME", ".local/bin");
        case base_directory::font: return below(paths.local_data_dir(), "fonts");
        case base_directory::home: return home();
        // A relative or empty value is refused like an unset one, because a relative runtime path
        // would depend on the current directory.
        case base_directory::runtime:
            if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && fs::path(value).is_absolute())
                return fs::path(value);
            return fail("no runtime directory is set (XDG_RUNTIME_DIR)");
        case base_directory::template_dir: return special("TEMPLATES", "template");
    }
    // Reached only by a value outside the enumerators, such as a cast number, because every
    // enumerator returns inside the switch.
    return fail("unknown base directory");
}

}  // namespace fw::detail::commands
