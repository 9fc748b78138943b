// Children started from a clean state: no blocked signal, SIGPIPE at its default, only the
// standard streams open, whatever the starting thread had.
#include "fw/spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "fw/unique_fd.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;

// The hexadecimal mask of a "Sig...:" line of /proc/<pid>/status.
unsigned long long signal_mask(pid_t pid, const std::string& field) {
    // Reads the live process's status text, so every call sees the child's state at that moment.
    const std::string status = test_support::read_whole_file("/proc/" + std::to_string(pid) + "/status");
    // The leading newline anchors the search to the start of a line, so the field name cannot
    // match the tail of another field's name.
    const auto at = status.find("\n" + field + ":");
    // Throwing fails the test with the field's name, instead of parsing some unrelated number.
    if (at == std::string::npos) throw std::runtime_error("no " + field + " line");
    // The offset skips the newline and the colon. stoull then skips the tab and reads hex digits
    // up to the line's end, so "\nSigBlk:\t0000000000000000\n" gives 0.
    return std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
}

// The names are decimal descriptor numbers. A std::set makes the comparison with {"0","1","2"}
// independent of order.
std::set<std::string> open_descriptors(pid_t pid) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        names.insert(entry.path().filename().string());
    return names;
}

// Signal n sits at bit n-1 of the /proc masks: SIGPIPE (13) is 1 << 12, or 0x1000.
unsigned long long bit_of(int signal) { return 1ULL << (signal - 1); }

// Dirties the calling thread's signal mask, the process's SIGPIPE disposition and its descriptor
// table, then checks that none of it reaches the child.
TEST(Spawn, ChildStartsCleanWhateverTheCallingThreadHas) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t old_mask;
    // The mask belongs to this thread only, and spawn is called from this thread, so the child
    // would inherit it if spawn did not reset it.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe{};
    // An ignored disposition survives exec, so SIGPIPE stays ignored in the child unless spawn
    // restores the default.
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
    // Opened without close-on-exec, as a careless library would.
    const fw::unique_fd leaked(::open("/dev/null", O_RDONLY));
    // This one is close-on-exec and becomes the child's three standard streams, so only the leaked
    // descriptor tests whether spawn closes the others.
    const fw::unique_fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));

    // Called while all three kinds of dirty state are in place.
    const auto pid = fw::spawn({.program = "/bin/sleep",
                                .args = {"60"},
                                .streams = {null.get(), null.get(), null.get()}});
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    // The old state is put back before this assertion, because a failing ASSERT returns at once
    // and would leave SIGUSR1 blocked and SIGPIPE ignored for later tests in the same process.
    ASSERT_TRUE(pid) << pid.error().message();

    // posix_spawn returns once the program runs, so this is the program's own state. The dynamic
    // loader may still hold a library open for a moment; a descriptor leaked to the child would stay.
    EXPECT_EQ(signal_mask(*pid, "SigBlk"), 0u);
    // Only the SIGPIPE bit is checked, since other signals may be ignored for unrelated reasons.
    EXPECT_EQ(signal_mask(*pid, "SigIgn") & bit_of(SIGPIPE), 0u);
    // The assignment inside the predicate keeps the last set read, so the failure message can show
    // which extra descriptors stayed open.
    const std::set<std::string> standard_streams{"0", "1", "2"};
    std::set<std::string> open;
    EXPECT_TRUE(test_support::wait_until([&] { return (open = open_descriptors(*pid)) == standard_streams; },
                                         std::chrono::seconds(10)))
        << "the child still has " << ::testing::PrintToString(open);
    // The leaked descriptor really is open in the parent, so its absence in the child comes from
    // spawn and not from a failed open.
    ASSERT_TRUE(leaked);

    ::kill(*pid, SIGKILL);
    // Reaps the killed child so that no zombie is left behind. After SIGKILL, the status must
    // report death by a signal.
    const auto status = fw::wait_for_child(*pid);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
}

// The added variables are laid over the inherited environment, and an added name replaces the
// inherited value of the same name.
TEST(Spawn, RunsInTheFolderWithTheAddedEnvironment) {
    test_support::temp_dir folder;
    // The child writes its one line into write_end while the test reads read_end.
    auto [read_end, write_end] = fw::make_pipe();
    ASSERT_TRUE(read_end);
    ::setenv("FW_SPAWN_REPLACED", "before", 1);
    // "$(pwd -P)" prints the physical path of the working folder. The quoting keeps the space in
    // "a b" intact.
    const auto pid = fw::spawn({.program = "/bin/sh",
                                .args = {"-c", "printf '%s|%s|%s' \"$FW_SPAWN_ADDED\" \"$FW_SPAWN_REPLACED\" \"$(pwd -P)\""},
                                .working_dir = folder.path(),
                                .env = {{"FW_SPAWN_ADDED", "a b"}, {"FW_SPAWN_REPLACED", "after"}},
                                .streams = {-1, write_end.get(), -1}});
    ::unsetenv("FW_SPAWN_REPLACED");
    // unsetenv runs before the assertion, so a failure does not leave the variable behind in the
    // environment.
    ASSERT_TRUE(pid) << pid.error().message();
    // Closing the parent's copy of the write end lets read return 0 once the child exits;
    // otherwise the loop would block forever.
    write_end.reset();
    std::string output;
    char buffer[256];
    // Reads until end of file. An interrupted read is retried, and any other error fails the test
    // through ASSERT_GT.
    for (ssize_t got; (got = ::read(read_end.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        ASSERT_GT(got, 0);
        output.append(buffer, static_cast<std::size_t>(got));
    }
    const auto status = fw::wait_for_child(*pid);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    // The folder is made canonical because the temp path may pass through a symlink, while pwd -P
    // prints the resolved path.
    EXPECT_EQ(output, "a b|after|" + fs::canonical(folder.path()).string());
}

// Failures come back as std::errc values, not as exceptions.
TEST(Spawn, GivesTheSystemsErrorForWhatCannotRun) {
    test_support::temp_dir folder;
    EXPECT_EQ(fw::spawn({.program = folder / "missing"}).error(), std::errc::no_such_file_or_directory);
    // An empty program path fails in the same way as a missing file.
    EXPECT_EQ(fw::spawn({.program = ""}).error(), std::errc::no_such_file_or_directory);
    // The program exists here; the error comes from the missing working folder.
    EXPECT_EQ(fw::spawn({.program = "/bin/true", .working_dir = folder / "missing"}).error(),
              std::errc::no_such_file_or_directory);
    // A process is never its own child, so waiting on our own pid gives ECHILD.
    EXPECT_EQ(fw::wait_for_child(::getpid()).error(), std::errc::no_child_process);
}

}  // namespace
