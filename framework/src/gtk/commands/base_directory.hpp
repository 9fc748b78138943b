// The well-known folders that pages may ask for by number or by name, and where each one is on
// Linux for a given application.
// Any thread: each call reads the environment and the file system afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "fw/app.hpp"
#include "fw/error.hpp"

namespace fw::detail::commands {

// The numbers are part of the page interface: never renumber.
enum class base_directory {
    audio = 1,          // XDG_MUSIC_DIR of user-dirs.dirs
    cache = 2,          // XDG_CACHE_HOME, else ~/.cache
    config = 3,         // XDG_CONFIG_HOME, else ~/.config
    data = 4,           // XDG_DATA_HOME, else ~/.local/share
    local_data = 5,     // the same as data on Linux
    document = 6,       // XDG_DOCUMENTS_DIR
    download = 7,       // XDG_DOWNLOAD_DIR
    picture = 8,        // XDG_PICTURES_DIR
    public_share = 9,   // XDG_PUBLICSHARE_DIR
    video = 10,         // XDG_VIDEOS_DIR
    resource = 11,      // the application's resource directory
    temp = 12,          // TMPDIR, else /tmp
    app_config = 13,    // config/<identifier>
    app_data = 14,      // data/<identifier>
    app_local_data = 15,  // local data/<identifier>
    app_cache = 16,     // cache/<identifier>
    app_log = 17,       // local data/<identifier>/logs
    desktop = 18,       // XDG_DESKTOP_DIR, else ~/Desktop
    executable = 19,    // XDG_BIN_HOME, else ~/.local/bin
    font = 20,          // data/fonts
    home = 21,          // HOME, else the user's entry in the password database
    runtime = 22,       // XDG_RUNTIME_DIR (no fallback)
    template_dir = 23,  // XDG_TEMPLATES_DIR
};

// By number (1 to 23) or by the page's name for it: "Audio", "Cache", "Config", "Data",
// "LocalData", "Document", "Download", "Picture", "Public", "Video", "Resource", "Temp",
// "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog", "Desktop", "Executable", "Font",
// "Home", "Runtime", "Template".
std::optional<base_directory> base_directory_from_number(long long number);
std::optional<base_directory> base_directory_from_name(std::string_view name);
std::string_view name_of(base_directory directory);

// An absolute path, or an error naming what is missing (no home, a user folder not configured).
result<std::filesystem::path> locate(base_directory directory, const app_handle& app);

}  // namespace fw::detail::commands
