/*
 * Starts a test's child program and follows it to its end. The constructor resolves the program
 * against the PATH of the given environment, opens /dev/null and the two capture files
 * close-on-exec, and spawns the child in a process group of its own with those streams and the
 * requested extra descriptors. reap turns one waitpid result into an exit_status and caches it in
 * m_status, which wait, running, send_signal and the destructor all consult. Output is read back
 * from the capture files, so it can be polled while the child runs.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fw/spawn.hpp>
#include <fw/unique_fd.hpp>

#include "support/file_text.hpp"
#include "support/wait_until.hpp"

namespace test_support {
namespace {

// A directory with the execute bit passes access but not S_ISREG, so only regular files that this
// process may execute count.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string resolve_program(const std::string& program, const environment& env) {
    // Any '/' marks a path, relative or absolute, and skips the search, as execvp does.
    if (program.find('/') != std::string::npos) return program;
    // The PATH of the child's environment is searched, not this process's; without one, a fixed
    // default list is used.
    const std::string search = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    // The <= keeps a trailing empty entry: for "a:" (size 2) start goes 0, then 2 where end is
    // also 2 giving ".", then 3, which ends the loop.
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        // An empty entry means the working directory, as in execvp.
        std::filesystem::path dir = end == start ? "." : search.substr(start, end - start);
        if (auto candidate = dir / program; is_executable_file(candidate)) return candidate.string();
        start = end + 1;
    }
    throw std::runtime_error("program not found in PATH: " + program);
}

// A descriptor for one of the child's standard streams, or an exception saying which one failed.
fw::unique_fd open_for_child(const std::filesystem::path& path, int flags, const char* which) {
    // O_CLOEXEC keeps these out of other programs this process starts; the 0644 mode only matters
    // when O_CREAT makes the file.
    fw::unique_fd fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd) throw std::runtime_error(std::string("cannot open the child's ") + which + " " + path.string() + ": " +
                                      std::strerror(errno));
    return fd;
}

}  // namespace

std::string describe(const exit_status& status) {
    // The exit code is reported before a signal; a status with neither set gives "unknown end".
    if (status.code) return "exit code " + std::to_string(*status.code);
    if (status.signal) return std::string("signal ") + std::to_string(*status.signal) + " (" +
                              sigabbrev_np(*status.signal) + ")";
    return "unknown end";
}

child_process::child_process(launch_options options) {
    // A capture folder is made only when a path is missing; it lives as long as this object, so
    // the files stay readable after the child ends.
    if (!options.stdout_path || !options.stderr_path) m_capture_dir = std::make_unique<temp_dir>();
    // Made absolute against this process's working directory now, so stdout_path and stderr_path
    // stay valid if that directory changes later.
    m_stdout_path = std::filesystem::absolute(options.stdout_path ? *options.stdout_path : *m_capture_dir / "stdout");
    m_stderr_path = std::filesystem::absolute(options.stderr_path ? *options.stderr_path : *m_capture_dir / "stderr");

    // O_APPEND sends every write to the end, so the child and any process sharing its descriptor
    // do not overwrite each other; O_TRUNC empties a file left by an earlier run.
    constexpr int out_flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
    const fw::unique_fd in = open_for_child("/dev/null", O_RDONLY, "stdin");
    const fw::unique_fd out = open_for_child(m_stdout_path, out_flags, "stdout");
    const fw::unique_fd err = open_for_child(m_stderr_path, out_flags, "stderr");
    // Descriptors the test process left inheritable (pipes above all) must not keep peers from
    // seeing EOF: the child gets none but these.
    const auto pid = fw::spawn({.program = resolve_program(options.program, options.env),
                                .args = options.args,
                                .working_dir = options.working_dir.value_or(std::filesystem::path{}),
                                .streams = {in.get(), out.get(), err.get()},
                                .arg0 = options.program,
                                .base_env = options.env.entries(),
                                .extra_fds = options.extra_fds,
                                .own_process_group = true});
    // On failure no pid is stored and the three descriptors close as their unique_fd leave scope.
    if (!pid) throw std::runtime_error("cannot start " + options.program + ": " + pid.error().message());
    // This process's copies of the three descriptors close when the constructor returns.
    m_pid = *pid;
}

child_process::~child_process() {
    // The group outlives its leader when the child started children of its own.
    ::kill(-m_pid, SIGKILL);
    // A blocking reap collects the ended child unless its status was already taken.
    if (!m_status) reap(true);
}

std::optional<exit_status> child_process::reap(bool block) {
    // waitpid reports a child's end only once, so the first result is kept and returned on every
    // later call.
    if (m_status) return m_status;
    int raw = 0;
    pid_t rc;
    do {
        // With WNOHANG a result of 0 means still running; EINTR retries.
        rc = ::waitpid(m_pid, &raw, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // Covers both still running and a failed waitpid; m_status stays empty.
    if (rc != m_pid) return std::nullopt;
    exit_status status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    m_status = status;
    return m_status;
}

std::optional<exit_status> child_process::wait(std::chrono::milliseconds timeout) {
    // Polls every 5 ms with a non-blocking reap; the result is empty when the child still runs at
    // the timeout.
    wait_until([&] { return reap(false).has_value(); }, timeout, std::chrono::milliseconds(5));
    return m_status;
}

bool child_process::running() { return !reap(false); }

// Refused once the child has been reaped, since its pid may then belong to another process.
bool child_process::send_signal(int signal) { return !m_status && ::kill(m_pid, signal) == 0; }

// Unlike send_signal, this is sent even after reaping, reaching descendants still in the group.
bool child_process::signal_group(int signal) { return ::kill(-m_pid, signal) == 0; }

std::string child_process::stdout_text() const { return read_whole_file(m_stdout_path); }

std::string child_process::stderr_text() const { return read_whole_file(m_stderr_path); }

bool child_process::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) const {
    // Rereads the whole file on each poll, so a needle split across two writes is still found.
    return wait_until([&] { return stdout_text().find(needle) != std::string::npos; }, timeout);
}

bool child_process::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return stderr_text().find(needle) != std::string::npos; }, timeout);
}

}  // namespace test_support
