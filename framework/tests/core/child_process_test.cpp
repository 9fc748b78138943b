/*
 * Exercises the child_process helper by launching real programs from launch_options. Each test
 * waits with a timeout, then checks the exit status and the stdout and stderr, which are captured
 * apart. wait_for_stdout syncs with a running child before it is signalled or destroyed.
 * process_gone reads /proc so that a zombie or vanished pid counts as ended, which is how
 * destruction is shown to end the child and the child's own children.
 */
#include "support/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::child_process;
using test_support::launch_options;

// Runs `script` through sh -c, so that one argument is a whole shell command line.
launch_options sh(std::string script) {
    return launch_options{.program = "sh", .args = {"-c", std::move(script)}};
}

// A process that lingers as a zombie under a reaper that never reaps still answers kill(pid, 0).
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // No stat file means the pid has already been fully reaped.
    if (!stat) return true;
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    // The third field is the one-letter state; Z and X both mean the process has ended.
    return state == "Z" || state == "X";
}

TEST(ChildProcess, ReportsExitCodeAndKeepsTheTwoStreamsApart) {
    child_process child(sh("printf out; printf err >&2; exit 3"));
    auto status = child.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited_with(3)) << describe(*status);
    EXPECT_FALSE(status->signal);
    EXPECT_EQ(child.stdout_text(), "out");
    EXPECT_EQ(child.stderr_text(), "err");
}

TEST(ChildProcess, PassesArgumentsVerbatimWithoutAShell) {
    // printf repeats its format for each argument, so each one shows up bracketed exactly as
    // passed, with no quoting, expansion or globbing.
    child_process child(launch_options{.program = "printf", .args = {"[%s]", "a b", "'c'", "$HOME", "*", ""}});
    ASSERT_TRUE(child.wait(10s));
    EXPECT_EQ(child.stdout_text(), "[a b]['c'][$HOME][*][]");
}

TEST(ChildProcess, GivesTheChildExactlyTheEditedEnvironmentAndFolder) {
    test_support::temp_dir folder;
    ::setenv("TEST_SUPPORT_INHERITED", "present", 1);
    auto options = sh("printf '%s|%s|%s' \"$ADDED\" \"${TEST_SUPPORT_INHERITED-unset}\" \"$(pwd -P)\"");
    options.env = test_support::environment::current().set("ADDED", "x y").unset("TEST_SUPPORT_INHERITED");
    options.working_dir = folder.path();
    ::unsetenv("TEST_SUPPORT_INHERITED");
    // The inherited variable was in the snapshot taken above; the child must still see it as
    // unset, and ADDED must arrive as one value with its space.
    child_process child(std::move(options));
    ASSERT_TRUE(child.wait(10s));
    // pwd -P prints the physical path, hence the comparison with the canonical form of the temp
    // folder.
    EXPECT_EQ(child.stdout_text(), "x y|unset|" + std::filesystem::canonical(folder.path()).string());
}

TEST(ChildProcess, TimesOutWhileRunningAndReportsTheSignalThatEndedIt) {
    // exec makes sleep replace the shell, so the SIGTERM below lands on sleep itself.
    child_process child(sh("echo ready; exec sleep 30"));
    EXPECT_TRUE(child.wait_for_stdout("ready", 10s));
    // An empty result means the wait timed out, and the child keeps running.
    EXPECT_FALSE(child.wait(50ms));
    EXPECT_TRUE(child.running());
    ASSERT_TRUE(child.send_signal(SIGTERM));
    auto status = child.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->killed_by(SIGTERM)) << describe(*status);
    EXPECT_FALSE(status->code);
    EXPECT_FALSE(child.send_signal(SIGTERM)) << "a reaped child's pid may belong to someone else";
}

TEST(ChildProcess, DestructionKillsTheChildrenItStartedToo) {
    pid_t grandchild = 0;
    pid_t child_pid = 0;
    {
        // Prints the background sleep's pid, then waits on it so the shell stays alive.
        child_process child(sh("sleep 60 & echo $!; wait"));
        child_pid = child.pid();
        ASSERT_TRUE(child.wait_for_stdout("\n", 10s));
        grandchild = std::stoi(child.stdout_text());
        // Checked while the child is still alive, so the later check shows that destruction ended
        // it.
        EXPECT_FALSE(process_gone(grandchild));
    }
    EXPECT_TRUE(process_gone(child_pid));
    // The grandchild may take a moment to end after the child, hence the polling rather than a
    // single check.
    EXPECT_TRUE(test_support::wait_until([&] { return process_gone(grandchild); }, 10s));
}

TEST(ChildProcess, RefusesAProgramThatIsNotThere) {
    EXPECT_THROW(child_process(launch_options{.program = "no-such-program-anywhere"}), std::runtime_error);
    EXPECT_THROW(child_process(launch_options{.program = "/nonexistent/program"}), std::runtime_error);
}

}  // namespace
