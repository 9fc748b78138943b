#include "src/sidecar/backend_process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sidecar_test_app.hpp"
#include "config/project_root.hpp"
#include "src/sidecar/sidecar.hpp"
#include "support/free_port.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sidecar_test::FakeInstallation;
using sidecar_test::key_values;
using sidecar_test::read_text;
using sidecar_test::write_file;
using test_support::scoped_env;
using test_support::temp_dir;
using tornavel::BackendChild;
using tornavel::BackendCommand;

// A stand-in backend: writes what it was started with to $TORNAVEL_TEST_REPORT, then ends.
constexpr const char* reporting_backend = R"sh(#!/bin/sh
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
pgid=$(cut -d' ' -f5 /proc/$$/stat)
{
  printf 'argv0=%s\n' "$0"
  printf 'argc=%s\n' "$#"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'cwd=%s\n' "$(pwd -P)"
  printf 'pgid=%s\n' "$pgid"
  printf 'stdout=%s\n' "$out"
  printf 'stderr=%s\n' "$err"
  printf 'blocked=%s\n' "$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)"
  printf 'ignored=%s\n' "$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)"
  env
} > "$TORNAVEL_TEST_REPORT.part" && mv "$TORNAVEL_TEST_REPORT.part" "$TORNAVEL_TEST_REPORT"
)sh";

// Named values from the report go in the map; the arg= lines repeat, so they are kept in order in
// their own list.
struct Report {
    std::map<std::string, std::string> values;
    std::vector<std::string> args;
};

class BackendProcess : public ::testing::Test {
protected:
    // Waits for the stand-in's report and reaps the child.
    Report report_of(BackendChild child) {
        // The script writes to a .part file and renames it, so once the report exists it is
        // complete.
        const bool written = test_support::wait_until([&] { return fs::exists(report_path); }, 10s);
        // Reaped before the check, so the child does not stay a zombie even when no report
        // appeared.
        child.wait();
        EXPECT_TRUE(written) << "the stand-in backend wrote no report";
        Report report;
        const std::string text = read_text(report_path);
        report.values = key_values(text);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("arg=")) report.args.push_back(line.substr(4));
        // Removed so that the next start in the same test waits for its own report, not the
        // previous one.
        fs::remove(report_path);
        return report;
    }

    std::string own_pid() const { return std::to_string(::getpid()); }
    // The test's own output targets, compared with the child's to show it inherits stdout and
    // stderr.
    static std::string own_fd(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

    FakeInstallation install;
    temp_dir scratch;
    // Declared after scratch, so the folder exists when the path is built from it.
    fs::path report_path = scratch / "report";
    scoped_env report_env{"TORNAVEL_TEST_REPORT", report_path.string()};
    // Inherited values that the start must replace, and one that it must pass on untouched.
    scoped_env stale_port{"TORNAVEL_SERVER_PORT", "stale-port"};
    // All three stale values must be replaced in the packaged start; TORNAVEL_RESOURCE_DIR
    // survives only in the development form, which sets no resource folder.
    scoped_env stale_parent{"TORNAVEL_PARENT_PID", "1"};
    scoped_env stale_resources{"TORNAVEL_RESOURCE_DIR", "/stale/resources"};
    scoped_env unrelated{"TORNAVEL_TEST_UNRELATED", "kept as it is"};
};

TEST_F(BackendProcess, PackagedBackendRunsInItsFolderWithPortResourcesAndParent) {
    write_file(install.backend(), reporting_backend, fs::perms(0755));
    ASSERT_EQ(tornavel::frozen_backend_exe(install.app()), install.backend());

    // The overlay port text is passed on as TORNAVEL_SERVER_PORT unchanged, even when empty or not
    // a number; only an unset variable becomes 8420.
    const std::vector<std::pair<std::optional<std::string>, std::string>> ports = {
        {"8765", "8765"}, {"", ""}, {"abc", "abc"}, {" 12 ", " 12 "}, {std::nullopt, "8420"}};
    for (const auto& [overlay_port, expected_port] : ports) {
        SCOPED_TRACE("TORNAVEL_OVERLAY_PORT=" + overlay_port.value_or("(unset)"));
        scoped_env port("TORNAVEL_OVERLAY_PORT", overlay_port);
        auto child = tornavel::spawn_backend(install.app());
        ASSERT_TRUE(child.has_value()) << child.error().message();
        const Report r = report_of(std::move(*child));
        EXPECT_EQ(r.values.at("argv0"), install.backend().string());
        // argc 0: the packaged backend gets no arguments.
        EXPECT_EQ(r.values.at("argc"), "0");
        EXPECT_EQ(r.values.at("cwd"), install.backend().parent_path().string());
        EXPECT_EQ(r.values.at("TORNAVEL_SERVER_PORT"), expected_port);
        EXPECT_EQ(r.values.at("TORNAVEL_RESOURCE_DIR"), (install.resource_dir() / "weights").string());
        EXPECT_EQ(r.values.at("TORNAVEL_PARENT_PID"), own_pid());
        EXPECT_EQ(r.values.at("TORNAVEL_TEST_UNRELATED"), "kept as it is");
        // Same process group as the test, so the child is not made a group leader.
        EXPECT_EQ(r.values.at("pgid"), std::to_string(::getpgrp()));
        EXPECT_EQ(r.values.at("stdout"), own_fd(1));
        EXPECT_EQ(r.values.at("stderr"), own_fd(2));
    }
}

// A symlink to a regular file counts as packaged, and the child runs under the symlink's own path
// and folder, not the target's.
TEST_F(BackendProcess, SymlinkToARegularFileIsPackaged) {
    write_file(scratch / "elsewhere" / "real-backend", reporting_backend, fs::perms(0755));
    fs::create_directories(install.backend().parent_path());
    fs::create_symlink(scratch / "elsewhere" / "real-backend", install.backend());
    ASSERT_EQ(tornavel::frozen_backend_exe(install.app()), install.backend());

    auto child = tornavel::spawn_backend(install.app());
    ASSERT_TRUE(child.has_value()) << child.error().message();
    const Report r = report_of(std::move(*child));
    EXPECT_EQ(r.values.at("argv0"), install.backend().string());
    EXPECT_EQ(r.values.at("cwd"), install.backend().parent_path().string());
    EXPECT_EQ(r.values.at("TORNAVEL_RESOURCE_DIR"), (install.resource_dir() / "weights").string());
}

TEST_F(BackendProcess, ChildStartsWithACleanSignalState) {
    write_file(install.backend(), reporting_backend, fs::perms(0755));
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t before;
    // SIGTERM blocked and SIGPIPE ignored in the test only around the start, then restored at
    // once, so other tests keep their signal state.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    auto child = tornavel::spawn_backend(install.app());
    std::signal(SIGPIPE, old_pipe);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(child.has_value()) << child.error().message();

    const Report r = report_of(std::move(*child));
    // SigBlk all zeros: no signal is blocked in the child, whatever the parent had.
    EXPECT_EQ(r.values.at("blocked"), "0000000000000000");
    const unsigned long ignored = std::stoul(r.values.at("ignored"), nullptr, 16);
    // SigIgn is a hex mask in which signal n is bit n − 1; the SIGPIPE bit must be clear.
    EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0UL);
}

TEST_F(BackendProcess, NoRegularExecutableMeansTheDevelopmentForm) {
    // Each layout lacks a regular executable at the backend path, so frozen_backend_exe gives
    // nothing and the development command is used.
    const std::vector<std::pair<std::string, std::function<void(const FakeInstallation&)>>> layouts = {
        {"no backend folder", [](const FakeInstallation&) {}},
        {"tornavel-backend is a directory",
         [](const FakeInstallation& at) { fs::create_directories(at.backend()); }},
        {"dangling symlink",
         [](const FakeInstallation& at) {
             fs::create_directories(at.backend().parent_path());
             fs::create_symlink(at.root() / "missing", at.backend());
         }},
    };
    scoped_env port("TORNAVEL_OVERLAY_PORT", "9001");
    const auto root = tornavel::project_root();
    for (const auto& [name, layout] : layouts) {
        SCOPED_TRACE(name);
        FakeInstallation at;
        layout(at);
        EXPECT_EQ(tornavel::frozen_backend_exe(at.app()), std::nullopt);

        BackendCommand command = tornavel::backend_command(at.app());
        // Without a project root, the program and working folder are empty paths.
        EXPECT_EQ(command.program, root ? *root / ".venv" / "bin" / "python" : fs::path());
        EXPECT_EQ(command.working_dir, root.value_or(fs::path()));
        EXPECT_EQ(command.args, (std::vector<std::string>{"-m", "server.run"}));
        // The development environment has exactly these two entries; no resource folder is set.
        EXPECT_EQ(command.env, (std::map<std::string, std::string>{{"TORNAVEL_SERVER_PORT", "9001"},
                                                                   {"TORNAVEL_PARENT_PID", own_pid()}}));

        // The same command, run by a stand-in interpreter in a stand-in project root.
        write_file(scratch / "project" / ".venv" / "bin" / "python", reporting_backend, fs::perms(0755));
        command.program = scratch / "project" / ".venv" / "bin" / "python";
        command.working_dir = scratch / "project";
        // Run through start_command, so the command's environment is added to the inherited one
        // and the stale resource folder passes through.
        auto child = tornavel::start_command(command);
        ASSERT_TRUE(child.has_value()) << child.error().message();
        const Report r = report_of(std::move(*child));
        EXPECT_EQ(r.values.at("argv0"), command.program.string());
        EXPECT_EQ(r.args, (std::vector<std::string>{"-m", "server.run"}));
        // Compared with the canonical path because the script prints pwd -P, which resolves any
        // symlinks in the temp folder.
        EXPECT_EQ(r.values.at("cwd"), fs::canonical(scratch / "project").string());
        EXPECT_EQ(r.values.at("TORNAVEL_SERVER_PORT"), "9001");
        EXPECT_EQ(r.values.at("TORNAVEL_PARENT_PID"), own_pid());
        EXPECT_EQ(r.values.at("TORNAVEL_RESOURCE_DIR"), "/stale/resources");
    }
}

TEST_F(BackendProcess, MissingDevelopmentInterpreterFailsWithNoSuchFile) {
    const auto root = tornavel::project_root();
    // Skipped instead of starting a real interpreter in a real checkout.
    if (root && fs::exists(*root / ".venv" / "bin" / "python"))
        GTEST_SKIP() << "this checkout has a development interpreter; starting it would run the real backend";
    auto child = tornavel::spawn_backend(install.app());
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory) << child.error().message();
}

TEST_F(BackendProcess, PackagedExecutableWithoutExecutePermissionFailsWithPermissionDenied) {
    // Mode 0644 is still found as the packaged executable, but the start then fails with EACCES.
    write_file(install.backend(), reporting_backend, fs::perms(0644));
    ASSERT_EQ(tornavel::frozen_backend_exe(install.app()), install.backend());
    auto child = tornavel::spawn_backend(install.app());
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), std::errc::permission_denied) << child.error().message();
}

TEST_F(BackendProcess, StartReportsTheOperatingSystemsErrorFromBeforeTheProgramRuns) {
    write_file(scratch / "bin" / "stand-in", "#!/bin/sh\nexit 0\n", fs::perms(0755));
    write_file(scratch / "a-file", "");
    scoped_env path("PATH", (scratch / "bin").string() + ":/usr/bin:/bin");
    struct Case {
        std::string name;
        BackendCommand command;
        std::errc expected;
    };
    const std::vector<Case> cases = {
        {"missing program", {scratch / "nothing-here", {}, scratch.path(), {}}, std::errc::no_such_file_or_directory},
        {"empty program", {"", {}, scratch.path(), {}}, std::errc::no_such_file_or_directory},
        {"a name found only on PATH is not searched for", {"stand-in", {}, scratch.path(), {}},
         std::errc::no_such_file_or_directory},
        {"program is a directory", {scratch / "bin", {}, scratch.path(), {}}, std::errc::permission_denied},
        {"working directory missing", {scratch / "bin" / "stand-in", {}, scratch / "gone", {}},
         std::errc::no_such_file_or_directory},
        {"working directory is a file", {scratch / "bin" / "stand-in", {}, scratch / "a-file", {}},
         std::errc::not_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = tornavel::start_command(c.command);
        // The pid is only read when the start succeeded, which is when the assertion fails and its
        // message is built.
        ASSERT_FALSE(child.has_value()) << "started pid " << child->pid();
        EXPECT_EQ(child.error(), c.expected) << child.error().message();
    }
}

TEST_F(BackendProcess, ProgramThatExitsAtOnceCountsAsStarted) {
    // Exit status 7 right after the start is still a successful start; the status is not checked.
    write_file(install.backend(), "#!/bin/sh\nexit 7\n", fs::perms(0755));
    auto child = tornavel::spawn_backend(install.app());
    ASSERT_TRUE(child.has_value()) << child.error().message();
    const pid_t pid = child->pid();
    child->wait();
    // ECHILD after wait shows wait already reaped the child.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

class StopBackend : public ::testing::Test {
protected:
    // A child that runs until it is killed.
    static BackendChild long_running_child() {
        auto child = tornavel::start_command({"/bin/sleep", {"300"}, "/", {}});
        if (!child) throw std::runtime_error("cannot start sleep: " + child.error().message());
        return std::move(*child);
    }
    // True when the pid is no longer a child of this process, meaning it has already been reaped.
    static bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }
    static bool zombie(pid_t pid) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        // The state letter follows ") " after the command name; rfind is used because the name
        // itself may contain ')'.
        const auto end_of_name = stat.rfind(')');
        return end_of_name != std::string::npos && stat.substr(end_of_name + 2, 1) == "Z";
    }

    // An app whose managed state includes a Sidecar, the only state stop_backend reads.
    static fw::app_handle app_with_sidecar() {
        fw::app_builder builder;
        builder.manage<tornavel::Sidecar>();
        return std::move(builder).detach(sidecar_test::identity_context());
    }

    // Nothing listens there, so the wait for the port ends at its first check.
    scoped_env port{"TORNAVEL_OVERLAY_PORT", std::to_string(test_support::free_port())};
};

TEST_F(StopBackend, KillsAndReapsTheChildItTakesFromTheSidecar) {
    const fw::app_handle app = app_with_sidecar();
    auto* sidecar = app.state<tornavel::Sidecar>();
    ASSERT_NE(sidecar, nullptr);
    sidecar->child = long_running_child();
    const pid_t pid = sidecar->child->pid();

    tornavel::stop_backend(app);
    // The slot is emptied and the pid is gone, so stop_backend both takes the child and reaps it.
    EXPECT_FALSE(sidecar->child.has_value());
    EXPECT_TRUE(reaped(pid));
}

TEST_F(StopBackend, ReapsABackendThatHadAlreadyExited) {
    const fw::app_handle app = app_with_sidecar();
    auto* sidecar = app.state<tornavel::Sidecar>();
    ASSERT_NE(sidecar, nullptr);
    auto child = tornavel::start_command({"/bin/true", {}, "/", {}});
    ASSERT_TRUE(child.has_value());
    const pid_t pid = child->pid();
    sidecar->child = std::move(*child);
    // Waits until the child has exited but is not yet reaped, so the stop must reap a process that
    // no longer runs.
    ASSERT_TRUE(test_support::wait_until([&] { return zombie(pid); }, 10s));

    tornavel::stop_backend(app);
    EXPECT_TRUE(reaped(pid));
}

TEST_F(StopBackend, SignalsNothingWhenTheSlotIsEmptyOrMissing) {
    // A child kept outside any Sidecar slot; it must survive every stop below.
    BackendChild bystander = long_running_child();
    FakeInstallation without_sidecar;
    // An app without Sidecar state must not signal anything.
    tornavel::stop_backend(without_sidecar.app());

    const fw::app_handle app = app_with_sidecar();
    auto* sidecar = app.state<tornavel::Sidecar>();
    ASSERT_NE(sidecar, nullptr);
    tornavel::stop_backend(app);  // empty from the start
    sidecar->child = long_running_child();
    const pid_t stored = sidecar->child->pid();
    tornavel::stop_backend(app);
    // A second stop on the now-empty slot must not signal the reaped pid again.
    tornavel::stop_backend(app);  // emptied by the call before
    EXPECT_TRUE(reaped(stored));
    EXPECT_FALSE(sidecar->child.has_value());

    // kill with signal 0 only checks that the process exists; the bystander must be alive and not
    // a zombie.
    EXPECT_EQ(::kill(bystander.pid(), 0), 0);
    EXPECT_FALSE(zombie(bystander.pid()));
    bystander.kill();
    bystander.wait();
}

TEST(BackendChild, MovedFromHandleOwnsNothing) {
    auto started = tornavel::start_command({"/bin/sleep", {"300"}, "/", {}});
    ASSERT_TRUE(started.has_value());
    BackendChild moved = std::move(*started);
    // The moved-from handle reports a pid of zero or less, and its wait returns without blocking.
    EXPECT_LE(started->pid(), 0);
    started->wait();  // returns at once: there is nothing to wait for
    EXPECT_EQ(::kill(moved.pid(), 0), 0);
    moved.kill();
    moved.wait();
    EXPECT_LE(moved.pid(), 0);
}

}  // namespace
