/*
 * Checks that the orphaned-backend reaper stops a process that looks like a packaged backend when
 * its parent looks like a service manager or is process 1, and leaves the same process alone under
 * an ordinary shell. The fixture builds a copy of sleep at the backend path and two /bin/sh
 * symlinks that differ only by folder. start_under launches one of those shells, which starts the
 * backend and records its pid. proc_info and ended then read /proc to see the backend's parent,
 * state and ignored signals before and after the reap. The log is read from the runtime folder
 * that the fixture's environment override points at.
 */
#include "src/sidecar/orphaned_backends.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "sidecar_test_app.hpp"
#include "support/child_process.hpp"
#include "support/orphan_scan_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sidecar_test::FakeInstallation;
using sidecar_test::read_text;
using test_support::child_process;
using test_support::scoped_env;
using test_support::temp_dir;

// What /proc says of a process: its parent, its state letter and its ignored signals.
struct ProcInfo {
    // The fourth field of stat: the pid this process reports as its parent.
    pid_t ppid = 0;
    // The third field of stat; ended treats 'Z' and 'X' as no longer running.
    char state = '?';
    // The SigIgn mask from status, read as hex, where bit n-1 set means signal n is ignored; it
    // stays 0 if the line is missing.
    unsigned long ignored = 0;
};

// A process that is gone gives an empty read, which has no ')' and so returns nullopt.
std::optional<ProcInfo> proc_info(pid_t pid) {
    const fs::path dir = "/proc/" + std::to_string(pid);
    const std::string stat = read_text(dir / "stat");
    // The command name may hold spaces or parentheses, so the last ')' is the one that ends it.
    const auto end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return std::nullopt;
    ProcInfo info;
    // Stat reads "pid (name) S ppid ...", so the state sits two characters after ')' and the
    // parent pid starts four after it; in "123 (sh) S 45" ')' is at 7, 'S' at 9 and "45" at 11,
    // and stoi stops at the next space.
    info.state = stat.at(end_of_name + 2);
    info.ppid = std::stoi(stat.substr(end_of_name + 4));
    const std::string status = read_text(dir / "status");
    // "SigIgn:\t" is eight characters long, so the hex mask starts right after it, and base-16
    // parsing stops at the newline.
    if (const auto at = status.find("SigIgn:\t"); at != std::string::npos)
        info.ignored = std::stoul(status.substr(at + 8), nullptr, 16);
    return info;
}

// Gone, or ended and waiting for a parent that does not reap.
bool ended(pid_t pid) {
    // 'Z' is a zombie that its parent has not reaped and 'X' is dead; in either case the process
    // no longer runs.
    auto info = proc_info(pid);
    return !info || info->state == 'Z' || info->state == 'X';
}

// Stand-ins whose argument lists look like a packaged backend ("<dir>/backend/tornavel-backend 300",
// really a copy of sleep) and parents that look like a service manager or like an ordinary shell.
class OrphanedBackends : public ::testing::Test {
protected:
    // Any shell starting meanwhile in another suite would reap these orphans too.
    test_support::orphan_scan_lock scan_lock{test_support::orphan_scan_lock::mode::exclusive};

    // Runs after every member below is built, so dir already names the canonical scratch folder;
    // the backend is a real copy of sleep so its argument list shows the backend path.
    OrphanedBackends() {
        fs::create_directories(dir / "backend");
        fs::copy_file("/bin/sleep", backend());
        fs::create_directories(dir / "fake-systemd");
        fs::create_symlink("/bin/sh", service_manager());
        fs::create_directories(dir / "other-shell");
        fs::create_symlink("/bin/sh", ordinary_parent());
    }

    fs::path backend() const { return dir / "backend" / "tornavel-backend"; }
    fs::path service_manager() const { return dir / "fake-systemd" / "sh"; }
    fs::path ordinary_parent() const { return dir / "other-shell" / "sh"; }
    fs::path log_file() const { return dir / "runtime" / "state" / "overlay-shell.log"; }

    // Starts `parent`, which starts the backend in the background and writes its pid to a file;
    // `then` is what the parent does afterwards ("wait" to stay, "exit" to leave it orphaned).
    std::unique_ptr<child_process> start_under(const fs::path& parent, const std::string& name,
                                               const std::string& prelude, const std::string& then, pid_t& backend_pid) {
        // The pid goes to a ".part" file that is then renamed, so the wait below never reads a
        // half-written pid.
        const fs::path pid_file = dir / (name + ".pid");
        // $! is the backend's pid; the '&' frees the shell to run `then`, so "wait $!" keeps it as
        // the parent while "exit 0" orphans the backend.
        const std::string script = prelude + "'" + backend().string() + "' 300 & echo $! > '" + pid_file.string() +
                                   ".part' && mv '" + pid_file.string() + ".part' '" + pid_file.string() + "'; " + then;
        test_support::launch_options options;
        options.program = parent.string();
        options.args = {"-c", script};
        auto process = std::make_unique<child_process>(std::move(options));
        // Polls for up to ten seconds for the renamed pid file.
        EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(pid_file); }, 10s));
        backend_pid = std::stoi(read_text(pid_file));
        return process;
    }

    // The line the reaper is expected to log for each stopped pid; it is used both to find the
    // victim's line and to check that a bystander has none.
    static std::string log_line(pid_t pid) {
        return "[overlay-shell] stopping orphaned backend pid " + std::to_string(pid) + ": its app is gone\n";
    }

    temp_dir scratch;
    // Declared after scratch, so the temp folder exists when canonical resolves it; canonical
    // paths keep symlinks out of what the tests compare.
    fs::path dir = fs::canonical(scratch.path());
    // Places the runtime folder inside the scratch folder, which is where log_file looks for the
    // reaper's log.
    scoped_env runtime{"TORNAVEL_RUNTIME_DIR", (dir / "runtime").string()};
    FakeInstallation install;
};

TEST_F(OrphanedBackends, StopsBackendsOfAServiceManagerAndLeavesOthersAlone) {
    pid_t victim = 0;
    pid_t bystander = 0;
    auto manager = start_under(service_manager(), "victim", "", "wait $!", victim);
    auto other = start_under(ordinary_parent(), "bystander", "", "wait $!", bystander);
    // Confirms the backend's parent really is the shell in the service-manager folder, so a pass
    // cannot come from some other parent.
    ASSERT_EQ(proc_info(victim)->ppid, manager->pid());

    EXPECT_TRUE(tornavel::reap_orphaned_backends(install.app()));
    EXPECT_TRUE(ended(victim));
    // The same backend under a shell in a different folder must survive, so the reaper's choice
    // rests on the parent alone.
    EXPECT_FALSE(ended(bystander));

    const std::string log = read_text(log_file());
    EXPECT_NE(log.find(log_line(victim)), std::string::npos) << log;
    EXPECT_EQ(log.find(log_line(bystander)), std::string::npos) << log;
    // The victim ended on SIGTERM, so its parent's wait gave the shell's 128 + 15.
    EXPECT_TRUE(manager->wait(10s).value_or(test_support::exit_status{}).exited_with(143));
}

TEST_F(OrphanedBackends, KillsAVictimThatIgnoresSigtermOnceTheGracePeriodIsOver) {
    pid_t victim = 0;
    // "trap '' TERM" makes SIGTERM ignored in the shell, and ignored signals stay ignored in the
    // backend it forks and execs.
    auto manager = start_under(service_manager(), "stubborn", "trap '' TERM; ", "wait $!", victim);
    // SIGTERM is 15, so bit 14 of SigIgn shows whether the inherited ignore took effect.
    ASSERT_NE(proc_info(victim)->ignored & (1UL << (SIGTERM - 1)), 0UL) << "the stand-in must ignore SIGTERM";

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(tornavel::reap_orphaned_backends(install.app()));
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_GE(waited, 4500ms) << "SIGKILL came before the grace period was over";
    EXPECT_TRUE(test_support::wait_until([&] { return ended(victim); }, 5s));
    // "wait $!" in the parent reports 128 + 9 = 137 for a backend killed by SIGKILL.
    EXPECT_TRUE(manager->wait(10s).value_or(test_support::exit_status{}).exited_with(128 + SIGKILL));
    EXPECT_NE(read_text(log_file()).find(log_line(victim)), std::string::npos);
}

TEST_F(OrphanedBackends, StopsABackendReparentedToProcessOne) {
    pid_t victim = 0;
    auto parent = start_under(ordinary_parent(), "orphan", "", "exit 0", victim);
    // The parent exits right after starting the backend, which leaves the backend orphaned.
    ASSERT_TRUE(parent->wait(10s).has_value());
    // Reparenting is not instant, so this polls until the ppid is no longer the exited shell's.
    ASSERT_TRUE(test_support::wait_until([&] { return proc_info(victim) && proc_info(victim)->ppid != parent->pid(); }, 5s));
    const pid_t adopter = proc_info(victim)->ppid;
    // Under a subreaper the orphan goes to it instead of pid 1; the backend is killed first so
    // that the skip leaves no 300-second sleep behind.
    if (adopter != 1) {
        ::kill(victim, SIGKILL);
        GTEST_SKIP() << "orphans are adopted by subreaper pid " << adopter << " here, not by process 1";
    }

    EXPECT_TRUE(tornavel::reap_orphaned_backends(install.app()));
    EXPECT_TRUE(ended(victim));
    EXPECT_NE(read_text(log_file()).find(log_line(victim)), std::string::npos);
}

}  // namespace
