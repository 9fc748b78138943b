// Where the application's and the user's folders are on Linux: resources, user data, caches,
// temporary files, the folders of user-dirs.dirs.
// Any thread: each call reads the environment and the file system afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw {

// The user's home folder: HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

// The XDG base folder `variable` names (XDG_CACHE_HOME, say) when it is an absolute path, else
// `below_home` in the home folder; an error when no home can be found.
result<std::filesystem::path> xdg_base_dir(const char* variable, std::string_view below_home);

// The user's folder that user-dirs.dirs in the XDG config folder names for `key` ("DOWNLOAD" for
// XDG_DOWNLOAD_DIR): a line XDG_<key>_DIR="$HOME/..." or XDG_<key>_DIR="/...", the last one
// counting. Nothing when none is named, or the home folder itself, which turns the folder off.
std::optional<std::filesystem::path> user_dir(std::string_view key);

// Where downloads go: the user's download folder, else the home folder.
std::filesystem::path download_dir();

class path_resolver {
public:
    // `development_output_dir`: the build's output folder in a development build; an executable
    // started from there uses its own folder as resource directory.
    path_resolver(std::string product_name, std::string identifier, std::filesystem::path executable,
                  std::optional<std::filesystem::path> development_output_dir);

    // The executable's own folder when it runs from the development output folder; else
    // "../lib/<product>" beside the executable's folder (canonical) when that folder exists, else
    // $APPDIR/usr/lib/<product> when APPDIR is set, else /usr/lib/<product>. An error when the
    // executable's folder is unknown.
    result<std::filesystem::path> resource_dir() const;
    // XDG_DATA_HOME when absolute, else $HOME/.local/share; an error when no home can be found.
    result<std::filesystem::path> local_data_dir() const;
    // local_data_dir() joined with the identifier.
    result<std::filesystem::path> app_local_data_dir() const;
    // XDG_CACHE_HOME when absolute, else $HOME/.cache, joined with the identifier.
    result<std::filesystem::path> app_cache_dir() const;
    // TMPDIR when set, else /tmp.
    std::filesystem::path temp_dir() const;

    const std::filesystem::path& executable() const { return m_executable; }

private:
    std::string m_product_name;
    std::string m_identifier;
    std::filesystem::path m_executable;
    std::optional<std::filesystem::path> m_development_output_dir;
};

}  // namespace fw
