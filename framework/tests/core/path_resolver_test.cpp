/*
 * Checks fw::path_resolver, which derives folders from a product name, an identifier, the
 * executable's path and an optional development output folder. resource_dir inspects the
 * filesystem around the executable. local_data_dir and app_local_data_dir try XDG_DATA_HOME, then
 * HOME, then the password database, and temp_dir reads TMPDIR. Each resource case builds a layout
 * in a fresh temp folder. It then sets or clears APPDIR through scoped_env for that case alone and
 * compares the result with a path built from the canonical root.
 */
#include "fw/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::scoped_env;
using test_support::temp_dir;

constexpr const char* product = "Tornavel Zarn";
constexpr const char* identifier = "com.tornavel.zarn";

// Every resolver in this file shares the same name and identifier; only the executable and the
// development folder vary.
fw::path_resolver resolver_for(fs::path executable, std::optional<fs::path> development_output_dir = std::nullopt) {
    return fw::path_resolver(product, identifier, std::move(executable), std::move(development_output_dir));
}

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // Writes an empty file, creating its parent folders first.
    std::ofstream(path) << "";
}

std::string passwd_home() {
    passwd* entry = ::getpwuid(::getuid());
    // Empty when the current uid has no password entry or that entry has no home folder.
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

struct ResourceCase {
    std::string name;
    // Builds the layout under the root; gives the executable path and the development output folder.
    std::function<std::pair<fs::path, std::optional<fs::path>>(const fs::path& root)> layout;
    // nullopt leaves APPDIR unset for the case, while "" sets it to an empty value.
    std::optional<std::string> appdir;
    // The expected folder, given the canonical root.
    std::function<fs::path(const fs::path& root)> expected;
};

// An existing lib/<product> folder beside the executable's bin folder wins and APPDIR is then
// ignored. The bin folder is taken through symlinks, so bin-link/app finds real/lib, not root/lib.
// Without such a folder, a non-empty APPDIR gives APPDIR/usr/lib/<product>, and otherwise
// /usr/lib/<product>.
TEST(PathResolverResourceDir, FollowsTheLayoutAroundTheExecutable) {
    const std::vector<ResourceCase> cases = {
        {"installed layout beside bin",
         [](const fs::path& root) {
             fs::create_directories(root / "lib" / product);
             touch(root / "bin" / "app");
             return std::pair{root / "bin" / "app", std::optional<fs::path>{}};
         },
         "/ignored-appdir", [](const fs::path& root) { return root / "lib" / product; }},
        {"installed layout reached through a symlinked bin folder",
         [](const fs::path& root) {
             fs::create_directories(root / "lib" / product);
             touch(root / "real" / "bin" / "app");
             fs::create_directory_symlink(root / "real" / "bin", root / "bin-link");
             fs::create_directories(root / "real" / "lib" / product);
             return std::pair{root / "bin-link" / "app", std::optional<fs::path>{}};
         },
         std::nullopt, [](const fs::path& root) { return root / "real" / "lib" / product; }},
        {"no lib folder, APPDIR set",
         [](const fs::path& root) {
             touch(root / "bin" / "app");
             return std::pair{root / "bin" / "app", std::optional<fs::path>{}};
         },
         "/mnt/image", [](const fs::path&) { return fs::path("/mnt/image/usr/lib/Tornavel Zarn"); }},
        {"no lib folder, APPDIR set but empty",
         [](const fs::path& root) {
             touch(root / "bin" / "app");
             return std::pair{root / "bin" / "app", std::optional<fs::path>{}};
         },
         "", [](const fs::path&) { return fs::path("/usr/lib/Tornavel Zarn"); }},
        {"no lib folder, no APPDIR",
         [](const fs::path& root) {
             touch(root / "bin" / "app");
             return std::pair{root / "bin" / "app", std::optional<fs::path>{}};
         },
         std::nullopt, [](const fs::path&) { return fs::path("/usr/lib/Tornavel Zarn"); }},
        {"a plain file where the lib folder would be",
         [](const fs::path& root) {
             touch(root / "lib" / product);
             touch(root / "bin" / "app");
             return std::pair{root / "bin" / "app", std::optional<fs::path>{}};
         },
         std::nullopt, [](const fs::path&) { return fs::path("/usr/lib/Tornavel Zarn"); }},
        {"development run from the output folder",
         [](const fs::path& root) {
             fs::create_directories(root / "lib" / product);
             touch(root / "out" / "app");
             // The executable lies inside the development folder, which then wins over the lib
             // folder built just above.
             return std::pair{root / "out" / "app", std::optional<fs::path>{root / "out"}};
         },
         std::nullopt, [](const fs::path& root) { return root / "out"; }},
        {"development output folder named through a symlink",
         [](const fs::path& root) {
             touch(root / "out" / "app");
             fs::create_directory_symlink(root / "out", root / "out-link");
             // The development folder is matched by its real location: out-link names the folder
             // holding the executable, and the answer is the resolved root/out.
             return std::pair{root / "out" / "app", std::optional<fs::path>{root / "out-link"}};
         },
         std::nullopt, [](const fs::path& root) { return root / "out"; }},
        {"development build started from elsewhere",
         [](const fs::path& root) {
             fs::create_directories(root / "lib" / product);
             touch(root / "bin" / "app");
             fs::create_directories(root / "out");
             // The executable sits outside out, so the development folder is ignored and the
             // installed rule applies.
             return std::pair{root / "bin" / "app", std::optional<fs::path>{root / "out"}};
         },
         std::nullopt, [](const fs::path& root) { return root / "lib" / product; }},
        {"development output folder that does not exist",
         [](const fs::path& root) {
             touch(root / "bin" / "app");
             // A missing development folder falls back to the usual rules, here /usr/lib since no
             // lib folder exists.
             return std::pair{root / "bin" / "app", std::optional<fs::path>{root / "missing"}};
         },
         std::nullopt, [](const fs::path&) { return fs::path("/usr/lib/Tornavel Zarn"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        // Expected paths are built from the resolved root, since the symlink cases show the
        // resolver's answers follow symlinks.
        const fs::path root = fs::canonical(dir.path());
        auto [executable, development] = c.layout(root);
        // Set after the layout and released at the end of each iteration, so no case sees another
        // case's APPDIR.
        scoped_env appdir("APPDIR", c.appdir);
        auto resolved = resolver_for(executable, development).resource_dir();
        ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
        EXPECT_EQ(*resolved, c.expected(root));
    }
}

TEST(PathResolverResourceDir, FailsWithoutAnExecutableFolder) {
    EXPECT_FALSE(resolver_for("").resource_dir().has_value());
    // A bare file name has no folder part, just as an empty path has none, so there is no bin
    // folder to start from.
    EXPECT_FALSE(resolver_for("app").resource_dir().has_value());
}

TEST(PathResolverResourceDir, IsResolvedAfreshAtEveryCall) {
    temp_dir dir;
    const fs::path root = fs::canonical(dir.path());
    touch(root / "bin" / "app");
    // APPDIR is cleared so that the first answer can only be the system fallback.
    scoped_env appdir("APPDIR", std::nullopt);
    auto resolver = resolver_for(root / "bin" / "app");
    EXPECT_EQ(resolver.resource_dir().value(), fs::path("/usr/lib/Tornavel Zarn"));
    // Creating the lib folder between two calls changes the answer, so nothing is kept from the
    // first call.
    fs::create_directories(root / "lib" / product);
    EXPECT_EQ(resolver.resource_dir().value(), root / "lib" / product);
}

struct DataCase {
    std::string name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string expected;
};

// An absolute XDG_DATA_HOME is used as given, trailing slash kept. A relative or empty one gives
// way to HOME/.local/share, and an unset or empty HOME to the password database. In every row the
// app folder is the local one plus the identifier.
TEST(PathResolverLocalDataDir, FollowsTheXdgRules) {
    const std::string fallback_home = passwd_home();
    // The last two rows need a real home to compare against.
    ASSERT_FALSE(fallback_home.empty()) << "this user has no home in the password database";
    const std::vector<DataCase> cases = {
        {"absolute XDG_DATA_HOME", "/data/home", "/home/u", "/data/home"},
        {"absolute XDG_DATA_HOME with a trailing slash", "/data/home/", "/home/u", "/data/home/"},
        {"relative XDG_DATA_HOME", "data/home", "/home/u", "/home/u/.local/share"},
        {"empty XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share"},
        {"unset XDG_DATA_HOME", std::nullopt, "/home/u", "/home/u/.local/share"},
        {"no HOME: the password database", std::nullopt, std::nullopt, fallback_home + "/.local/share"},
        {"empty HOME: the password database", std::nullopt, "", fallback_home + "/.local/share"},
    };
    // One resolver serves all rows, so the environment must be read again at each call.
    auto resolver = resolver_for("/usr/bin/app");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_env xdg("XDG_DATA_HOME", c.xdg_data_home);
        scoped_env home("HOME", c.home);
        auto local = resolver.local_data_dir();
        ASSERT_TRUE(local.has_value()) << local.error().message;
        EXPECT_EQ(*local, fs::path(c.expected));
        auto app_local = resolver.app_local_data_dir();
        ASSERT_TRUE(app_local.has_value());
        EXPECT_EQ(*app_local, fs::path(c.expected) / identifier);
    }
}

// A user with no entry in the password database and no HOME has no home at all; only a forked
// child can become such a user without touching the test process.
TEST(PathResolverLocalDataDir, FailsWhenNoHomeCanBeFound) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user without a password entry";
    // Counts up from 54321 until a uid with no password entry is found.
    uid_t unlisted = 54321;
    while (::getpwuid(unlisted)) ++unlisted;

    // The uid change happens only in the forked child, whose results travel back as its exit code.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 3 means the switch itself failed, which the parent turns into a skip rather
        // than a failure.
        if (::setresuid(unlisted, unlisted, unlisted) != 0) ::_exit(3);
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        auto resolver = resolver_for("/usr/bin/app");
        const bool local_failed = !resolver.local_data_dir().has_value();
        const bool app_failed = !resolver.app_local_data_dir().has_value();
        ::setenv("XDG_DATA_HOME", "/data", 1);
        // Even with no home at all, an absolute XDG_DATA_HOME still gives a result.
        const bool xdg_still_works = resolver.local_data_dir().value_or("") == fs::path("/data");
        ::_exit(local_failed && app_failed && xdg_still_works ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that died by a signal instead of exiting fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot switch to another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PathResolverTempDir, IsTmpdirOrTmp) {
    auto resolver = resolver_for("/usr/bin/app");
    {
        scoped_env tmpdir("TMPDIR", "/var/scratch");
        // temp_dir returns a path directly, with no error case, unlike the other folders.
        EXPECT_EQ(resolver.temp_dir(), fs::path("/var/scratch"));
    }
    {
        scoped_env tmpdir("TMPDIR", std::nullopt);
        EXPECT_EQ(resolver.temp_dir(), fs::path("/tmp"));
    }
}

TEST(PathResolver, KeepsTheExecutableItWasGiven) {
    EXPECT_EQ(resolver_for("/opt/x/bin/app").executable(), fs::path("/opt/x/bin/app"));
}

}  // namespace
