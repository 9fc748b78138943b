// Where the application's folders are on Linux: resources, user data, temporary files.
// Any thread: each call reads the environment and the file system afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "fw/error.hpp"

namespace fw {

// The user's home folder: HOME when set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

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
