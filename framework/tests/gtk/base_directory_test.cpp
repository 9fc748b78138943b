// Well-known folders: the numbers and names pages use, and where each lands for an application
// under a given environment.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fw/app.hpp"
#include "fw/paths.hpp"
#include "gtk/commands/base_directory.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace fw::detail::commands;
using test_support::scoped_env;

// The identifier becomes the app-specific folder name in every expected path below. The product
// name is not used by any of those paths.
fw::app_handle app_with_identifier(const std::string& identifier) {
    fw::app_context context;
    context.config.product_name = "Folder Product";
    context.config.identifier = identifier;
    return fw::detached_app(std::move(context));
}

// Every number from 1 to 23 maps to a directory whose name maps back to that same directory, so
// the two look-ups stay one to one.
TEST(BaseDirectory, NumbersAndNamesMatchOneToOne) {
    for (int number = 1; number <= 23; ++number) {
        auto directory = base_directory_from_number(number);
        ASSERT_TRUE(directory.has_value()) << number;
        EXPECT_EQ(base_directory_from_name(name_of(*directory)), directory) << number;
    }
    EXPECT_FALSE(base_directory_from_number(0).has_value());
    EXPECT_FALSE(base_directory_from_number(24).has_value());
    // Name matching is case-sensitive: "appData" is refused even though "AppLocalData" is known.
    EXPECT_FALSE(base_directory_from_name("appData").has_value());  // names match exactly
    EXPECT_EQ(base_directory_from_name("AppLocalData"), base_directory::app_local_data);
}

// Each scoped_env sets one variable for this test, or removes it when given std::nullopt, so the
// results depend only on the values below.
TEST(BaseDirectory, FollowsTheEnvironmentAndTheIdentifier) {
    test_support::temp_dir root;
    const auto home = root.path();
    scoped_env set_home("HOME", home.string());
    scoped_env data("XDG_DATA_HOME", (home / "data").string());
    scoped_env cache("XDG_CACHE_HOME", (home / "cache").string());
    scoped_env config("XDG_CONFIG_HOME", "relative/ignored");
    // With XDG_BIN_HOME unset, executables fall back to HOME/.local/bin.
    scoped_env bin("XDG_BIN_HOME", std::nullopt);
    scoped_env runtime("XDG_RUNTIME_DIR", (home / "run").string());
    scoped_env tmp("TMPDIR", (home / "tmp").string());
    const auto app = app_with_identifier("com.example.folders");

    // Both data kinds share the data folder. The app_* kinds append the identifier, the log folder
    // is "logs" inside the app data folder, and fonts sit in "fonts" under the data folder.
    const std::vector<std::pair<base_directory, std::filesystem::path>> expected{
        {base_directory::home, home},
        {base_directory::data, home / "data"},
        {base_directory::local_data, home / "data"},
        {base_directory::cache, home / "cache"},
        {base_directory::config, home / ".config"},  // a relative XDG_CONFIG_HOME does not count
        {base_directory::app_data, home / "data" / "com.example.folders"},
        {base_directory::app_local_data, home / "data" / "com.example.folders"},
        {base_directory::app_cache, home / "cache" / "com.example.folders"},
        {base_directory::app_config, home / ".config" / "com.example.folders"},
        {base_directory::app_log, home / "data" / "com.example.folders" / "logs"},
        {base_directory::font, home / "data" / "fonts"},
        {base_directory::executable, home / ".local/bin"},
        {base_directory::runtime, home / "run"},
        {base_directory::temp, home / "tmp"},
        {base_directory::desktop, home / "Desktop"},
    };
    // On a failed look-up, ASSERT prints the directory's name and the error message, then stops
    // the test.
    for (const auto& [directory, path] : expected) {
        auto located = locate(directory, app);
        ASSERT_TRUE(located.has_value()) << name_of(directory) << ": " << located.error().message;
        EXPECT_EQ(*located, path) << name_of(directory);
    }
}

// The user folders are read from the user-dirs.dirs file under XDG_CONFIG_HOME, not from the XDG
// base variables.
TEST(BaseDirectory, UserFoldersComeFromUserDirsAndMayBeMissing) {
    test_support::temp_dir root;
    scoped_env set_home("HOME", root.path().string());
    scoped_env config("XDG_CONFIG_HOME", (root / "conf").string());
    // XDG_RUNTIME_DIR is removed so the runtime look-up fails with its own message.
    scoped_env runtime("XDG_RUNTIME_DIR", std::nullopt);
    std::filesystem::create_directories(root / "conf");
    // The "#" line is skipped. "$HOME" expands only when a "/" follows it, so "$HOMEvideos" is the
    // malformed line. The escaped inner quotes become literal quotes.
    std::ofstream(root / "conf" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                                                       "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                                       "XDG_PICTURES_DIR=\"$HOME/\"\n"
                                                       "XDG_VIDEOS_DIR=\"$HOMEvideos\"\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n";
    const auto app = app_with_identifier("com.example.folders");

    EXPECT_EQ(locate(base_directory::download, app).value(), root.path() / "Fetched");
    EXPECT_EQ(locate(base_directory::audio, app).value(), "/srv/music");
    // The value's escaped quotes come back as plain quote characters inside the path.
    EXPECT_EQ(locate(base_directory::desktop, app).value(), root.path() / "My \"Desk\"");
    // Set to the home folder itself means turned off; a malformed line counts as absent.
    EXPECT_EQ(locate(base_directory::picture, app).error().message, "no picture directory is configured");
    EXPECT_FALSE(locate(base_directory::video, app).has_value());
    // A folder with no line at all gives the same message as one turned off.
    EXPECT_EQ(locate(base_directory::document, app).error().message, "no document directory is configured");
    // The error names the variable to set.
    EXPECT_EQ(locate(base_directory::runtime, app).error().message, "no runtime directory is set (XDG_RUNTIME_DIR)");
}

// Downloads land where a page is told the download folder is, also after the user moves it while
// the application runs (a cached look-up would keep the first answer).
TEST(BaseDirectory, DownloadFolderIsWhereDownloadsLand) {
    // No XDG_RUNTIME_DIR setup is needed here, since only the download folder is looked up.
    test_support::temp_dir root;
    scoped_env set_home("HOME", root.path().string());
    scoped_env config("XDG_CONFIG_HOME", (root / "conf").string());
    std::filesystem::create_directories(root / "conf");
    const auto app = app_with_identifier("com.example.folders");

    // Each pass rewrites the file, since ofstream truncates it, so both look-ups must see the new
    // value on their next call.
    for (const std::string folder : {"Fetched", "Moved/Later"}) {
        std::ofstream(root / "conf" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/" << folder << "\"\n";
        EXPECT_EQ(fw::download_dir(), root.path() / folder);
        EXPECT_EQ(locate(base_directory::download, app).value(), fw::download_dir());
    }
    // Without a download folder the page hears of none, and downloads go to the home folder.
    std::ofstream(root / "conf" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\n";
    // download_dir falls back to the home folder, while locate reports no value for the same file.
    EXPECT_EQ(fw::download_dir(), root.path());
    EXPECT_FALSE(locate(base_directory::download, app).has_value());
}

}  // namespace
