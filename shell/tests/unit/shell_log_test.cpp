/*
 * Tests how log_folder picks the folder for overlay-shell.log and how log_fallback appends
 * "[overlay-shell] <message>" lines to that file. The fixture sets TMPDIR and HOME to scratch
 * folders and unsets the runtime and data-home variables for each test. FakeInstallation provides
 * an app that the tests count as packaged once the backend file exists. The cases cover the order
 * runtime folder, then packaging, then data home; the fall back to the temporary folder when there
 * is no home; and the file modes, append order and silent loss when the folder cannot be made.
 */
#include "src/main/shell_log.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sidecar_test_app.hpp"
#include "config/project_root.hpp"
#include "src/sidecar/backend_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using sidecar_test::FakeInstallation;
using sidecar_test::read_text;
using sidecar_test::write_file;
using test_support::scoped_env;
using test_support::temp_dir;

// Runs the body with the working directory at `dir`, then goes back.
void in_directory(const fs::path& dir, const std::function<void()>& body) {
    // The working directory is shared by the whole process, so it is restored after body; relative
    // paths inside body resolve against dir.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    body();
    fs::current_path(before);
}

class ShellLog : public ::testing::Test {
protected:
    // Creates the folder that TMPDIR points to, because the temporary fallback is expected to land
    // under it.
    ShellLog() { fs::create_directories(scratch / "tmp"); }

    // An executable script at the backend path is what makes the fake installation count as
    // packaged in these tests.
    void make_packaged() { write_file(install.backend(), "#!/bin/sh\n", fs::perms(0755)); }
    // A line from a development shell.
    void log(std::string_view message) { tornavel::log_fallback(install.app(), false, message); }

    FakeInstallation install;
    temp_dir scratch;
    scoped_env tmpdir{"TMPDIR", (scratch / "tmp").string()};
    // nullopt unsets the variable for the test's lifetime, so the host's environment cannot steer
    // which folder is chosen.
    scoped_env runtime{"TORNAVEL_RUNTIME_DIR", std::nullopt};
    scoped_env data_home{"XDG_DATA_HOME", std::nullopt};
    // HOME points into scratch, so the default data home is expected at scratch/home/.local/share.
    scoped_env home{"HOME", (scratch / "home").string()};
};

struct FolderCase {
    std::string name;
    bool packaged;
    std::optional<std::string> runtime_dir;  // "@" stands for the scratch folder
    std::optional<std::string> xdg_data_home;
    std::string expected;  // relative to the scratch folder
};

TEST_F(ShellLog, ChoosesTheFolderByRuntimeDirThenPackagingThenDataHome) {
    const std::string s = scratch.path().string();
    // Read row by row: a runtime folder wins whatever the packaging, an empty one counts as unset,
    // and a packaged app with a relative, empty or unset XDG_DATA_HOME falls back to
    // HOME/.local/share.
    const std::vector<FolderCase> cases = {
        {"absolute runtime dir, packaged", true, s + "/run", s + "/data", "run/state"},
        {"absolute runtime dir, development", false, s + "/run", std::nullopt, "run/state"},
        {"runtime dir with a trailing slash", true, s + "/run/", std::nullopt, "run/state"},
        {"empty runtime dir counts as unset", true, "", s + "/data", "data/Tornavel/state"},
        {"packaged, absolute XDG_DATA_HOME", true, std::nullopt, s + "/data", "data/Tornavel/state"},
        {"packaged, relative XDG_DATA_HOME", true, std::nullopt, "data", "home/.local/share/Tornavel/state"},
        {"packaged, empty XDG_DATA_HOME", true, std::nullopt, "", "home/.local/share/Tornavel/state"},
        {"packaged, XDG_DATA_HOME unset", true, std::nullopt, std::nullopt, "home/.local/share/Tornavel/state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh installation per row, so a backend file written for a packaged row never carries
        // over to a later row.
        FakeInstallation fresh;
        if (c.packaged) write_file(fresh.backend(), "#!/bin/sh\n", fs::perms(0755));
        // These overrides shadow the fixture's until the end of the iteration.
        scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", c.runtime_dir);
        scoped_env xdg("XDG_DATA_HOME", c.xdg_data_home);
        const fs::path expected = scratch / c.expected;
        EXPECT_EQ(tornavel::log_folder(fresh.app(), c.packaged), expected);
        tornavel::log_fallback(fresh.app(), c.packaged, c.name);
        EXPECT_EQ(read_text(expected / "overlay-shell.log"), "[overlay-shell] " + c.name + "\n");
        // Removes what the row wrote, so the next row's read sees only its own line.
        fs::remove_all(scratch / "run");
        fs::remove_all(scratch / "data");
        fs::remove_all(scratch / "home");
    }
}

TEST_F(ShellLog, DevelopmentShellLogsUnderTheProjectRoot) {
    // Not written to: that would leave a file in the source tree.
    const auto root = tornavel::project_root();
    // Without a project root, the development folder is expected to be TMPDIR.
    EXPECT_EQ(tornavel::log_folder(install.app(), false), root ? *root / "state" : scratch / "tmp");
}

TEST_F(ShellLog, RelativeRuntimeDirIsTakenFromTheWorkingDirectory) {
    // A relative runtime folder is resolved against the working directory at log time, so the file
    // lands under scratch/rel/run.
    scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", "rel/run");
    in_directory(scratch.path(), [&] { log("relative"); });
    EXPECT_EQ(read_text(scratch / "rel/run/state/overlay-shell.log"), "[overlay-shell] relative\n");
}

TEST_F(ShellLog, RuntimeDirNeedNotBeUtf8) {
    // Raw non-UTF-8 bytes; the file is expected at exactly that byte path.
    const std::string name = "bytes-\xff\xfe";
    scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", (scratch.path() / name).string());
    log("raw");
    EXPECT_EQ(read_text(scratch / name / "state/overlay-shell.log"), "[overlay-shell] raw\n");
}

TEST_F(ShellLog, AppendsLinesInCallOrderAfterWhatWasThere) {
    scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", (scratch / "run").string());
    write_file(scratch / "run/state/overlay-shell.log", "earlier line\n");
    log("a");
    log("b");
    // An empty message still gets the prefix and a newline.
    log("");
    // An embedded newline is kept as it is, so only the first line carries the prefix.
    log("first\nsecond");
    EXPECT_EQ(read_text(scratch / "run/state/overlay-shell.log"),
              "earlier line\n[overlay-shell] a\n[overlay-shell] b\n[overlay-shell] \n[overlay-shell] first\nsecond\n");
}

TEST_F(ShellLog, CreatesFolderAndFileOpenToEveryoneLessTheUmask) {
    scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", (scratch / "run").string());
    // With umask 0, the first write shows the modes asked for: 0777 for folders and 0666 for the
    // file.
    const mode_t old_mask = ::umask(0);
    log("open");
    ::umask(027);
    // A second folder, because the first already exists and its mode would not change; umask 027
    // now turns 0777 into 0750 and 0666 into 0640.
    scoped_env other_dir("TORNAVEL_RUNTIME_DIR", (scratch / "run027").string());
    log("masked");
    ::umask(old_mask);

    auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    EXPECT_EQ(mode(scratch / "run"), fs::perms(0777));
    EXPECT_EQ(mode(scratch / "run/state"), fs::perms(0777));
    EXPECT_EQ(mode(scratch / "run/state/overlay-shell.log"), fs::perms(0666));
    EXPECT_EQ(mode(scratch / "run027/state"), fs::perms(0750));
    EXPECT_EQ(mode(scratch / "run027/state/overlay-shell.log"), fs::perms(0640));
}

TEST_F(ShellLog, PlainFileNamedStateLosesTheLineQuietly) {
    scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", (scratch / "run").string());
    // A plain file where the state folder should go means that folder cannot be created.
    write_file(scratch / "run/state", "not a folder");
    log("lost");
    EXPECT_EQ(read_text(scratch / "run/state"), "not a folder");
    // Exactly one entry under run: nothing was created beside the blocking file.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "run"), fs::directory_iterator()), 1);
}

TEST_F(ShellLog, FolderChoiceFollowsEveryChange) {
    scoped_env xdg("XDG_DATA_HOME", (scratch / "data").string());
    // Without a backend file the app is not packaged, so XDG_DATA_HOME is ignored and the line
    // goes to the development folder.
    tornavel::log_fallback(install.app(), tornavel::packaged(install.app()), "development");  // must not land in the data folder
    make_packaged();
    tornavel::log_fallback(install.app(), tornavel::packaged(install.app()), "packaged");
    {
        // The runtime override lasts only for this block; after it, packaged lines go back to the
        // data folder.
        scoped_env runtime_dir("TORNAVEL_RUNTIME_DIR", (scratch / "run").string());
        tornavel::log_fallback(install.app(), tornavel::packaged(install.app()), "runtime");
    }
    tornavel::log_fallback(install.app(), tornavel::packaged(install.app()), "packaged again");
    EXPECT_EQ(read_text(scratch / "data/Tornavel/state/overlay-shell.log"),
              "[overlay-shell] packaged\n[overlay-shell] packaged again\n");
    EXPECT_EQ(read_text(scratch / "run/state/overlay-shell.log"), "[overlay-shell] runtime\n");
}

// Only a process without a password entry and without HOME has no home; a forked child becomes one.
TEST_F(ShellLog, PackagedShellWithoutAHomeLogsInTheTemporaryDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user without a password entry";
    make_packaged();
    // The other user must reach the installation and the temporary directory.
    fs::permissions(install.root(), fs::perms(0755));
    fs::permissions(scratch.path(), fs::perms::all);
    fs::permissions(scratch / "tmp", fs::perms::all);
    // Counts up from here to the first uid that has no password entry.
    uid_t unlisted = 54321;
    while (::getpwuid(unlisted)) ++unlisted;

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 3 tells the parent the switch failed, which the parent turns into a skip
        // rather than a failure.
        if (::setresuid(unlisted, unlisted, unlisted) != 0) ::_exit(3);
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        // With no HOME and no password entry there is no home, so the expected folder is the one
        // under TMPDIR.
        tornavel::log_fallback(install.app(), true, "homeless");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot switch to another user here";
    EXPECT_EQ(read_text(scratch / "tmp/Tornavel/state/overlay-shell.log"), "[overlay-shell] homeless\n");
}

}  // namespace
