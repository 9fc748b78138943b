#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/wait_until.hpp"
#include "support/file_text.hpp"

namespace test_support {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string resolve_program(const std::string& program, const environment& env) {
    if (program.find('/') != std::string::npos) return program;
    const std::string search = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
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

// The argv/envp arrays that posix_spawn takes, pointing into strings that outlive the call.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

class spawn_actions {
public:
    spawn_actions() { check(posix_spawn_file_actions_init(&m_actions), "file actions"); }
    ~spawn_actions() { posix_spawn_file_actions_destroy(&m_actions); }
    spawn_actions(const spawn_actions&) = delete;
    spawn_actions& operator=(const spawn_actions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

    static void check(int rc, const char* what) {
        if (rc != 0) throw std::runtime_error(std::string("posix_spawn ") + what + ": " + std::strerror(rc));
    }

private:
    posix_spawn_file_actions_t m_actions;
};

class spawn_attributes {
public:
    spawn_attributes() { spawn_actions::check(posix_spawnattr_init(&m_attr), "attributes"); }
    ~spawn_attributes() { posix_spawnattr_destroy(&m_attr); }
    spawn_attributes(const spawn_attributes&) = delete;
    spawn_attributes& operator=(const spawn_attributes&) = delete;
    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

}  // namespace

std::string describe(const exit_status& status) {
    if (status.code) return "exit code " + std::to_string(*status.code);
    if (status.signal) return std::string("signal ") + std::to_string(*status.signal) + " (" +
                              sigabbrev_np(*status.signal) + ")";
    return "unknown end";
}

child_process::child_process(launch_options options) {
    if (!options.stdout_path || !options.stderr_path) m_capture_dir = std::make_unique<temp_dir>();
    m_stdout_path = std::filesystem::absolute(options.stdout_path ? *options.stdout_path : *m_capture_dir / "stdout");
    m_stderr_path = std::filesystem::absolute(options.stderr_path ? *options.stderr_path : *m_capture_dir / "stderr");

    std::vector<std::string> argv_texts{resolve_program(options.program, options.env)};
    const std::string executable = argv_texts.front();
    argv_texts.front() = options.program;
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_texts = options.env.entries();
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);

    spawn_actions actions;
    constexpr int out_flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
    spawn_actions::check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0), "stdin");
    spawn_actions::check(
        posix_spawn_file_actions_addopen(actions.get(), 1, m_stdout_path.c_str(), out_flags, 0644), "stdout");
    spawn_actions::check(
        posix_spawn_file_actions_addopen(actions.get(), 2, m_stderr_path.c_str(), out_flags, 0644), "stderr");
    int highest_passed = 2;
    for (const auto& [child_fd, parent_fd] : options.extra_fds) {
        spawn_actions::check(posix_spawn_file_actions_adddup2(actions.get(), parent_fd, child_fd), "extra fd");
        highest_passed = std::max(highest_passed, child_fd);
    }
    // Descriptors the test process left inheritable (pipes above all) must not keep peers from seeing EOF.
    spawn_actions::check(posix_spawn_file_actions_addclosefrom_np(actions.get(), highest_passed + 1), "closefrom");
    if (options.working_dir) {
        spawn_actions::check(posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str()),
                             "working directory");
    }

    spawn_attributes attributes;
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    spawn_actions::check(posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                                        POSIX_SPAWN_SETSIGDEF),
                         "flags");
    spawn_actions::check(posix_spawnattr_setpgroup(attributes.get(), 0), "process group");
    spawn_actions::check(posix_spawnattr_setsigmask(attributes.get(), &no_signals), "signal mask");
    spawn_actions::check(posix_spawnattr_setsigdefault(attributes.get(), &all_signals), "signal defaults");

    pid_t pid = -1;
    int rc = posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (rc != 0) throw std::runtime_error("cannot start " + options.program + ": " + std::strerror(rc));
    m_pid = pid;
}

child_process::~child_process() {
    // The group outlives its leader when the child started children of its own.
    ::kill(-m_pid, SIGKILL);
    if (!m_status) reap(true);
}

std::optional<exit_status> child_process::reap(bool block) {
    if (m_status) return m_status;
    int raw = 0;
    pid_t rc;
    do {
        rc = ::waitpid(m_pid, &raw, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc != m_pid) return std::nullopt;
    exit_status status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    m_status = status;
    return m_status;
}

std::optional<exit_status> child_process::wait(std::chrono::milliseconds timeout) {
    wait_until([&] { return reap(false).has_value(); }, timeout, std::chrono::milliseconds(5));
    return m_status;
}

bool child_process::running() { return !reap(false); }

bool child_process::send_signal(int signal) { return !m_status && ::kill(m_pid, signal) == 0; }

bool child_process::signal_group(int signal) { return ::kill(-m_pid, signal) == 0; }

std::string child_process::stdout_text() const { return read_whole_file(m_stdout_path); }

std::string child_process::stderr_text() const { return read_whole_file(m_stderr_path); }

bool child_process::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return stdout_text().find(needle) != std::string::npos; }, timeout);
}

bool child_process::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return stderr_text().find(needle) != std::string::npos; }, timeout);
}

}  // namespace test_support
