/*
 * Gives each case its own sandbox and environment, and helpers that start the shell and watch what
 * it does. The constructor picks a free port and makes the sandbox folders. The X server and the
 * orphan-scan lock are both made on first use and kept until the fixture ends, so every shell of a
 * case shares one display and one lock. The waiting helpers poll process_info and the display, and
 * the destructor reaps whatever children have ended.
 */
#include "shell_test.hpp"

#include <fstream>
#include <sstream>

#include "process_info.hpp"
#include "support/free_port.hpp"
#include "support/wait_until.hpp"

namespace shell_e2e {

namespace fs = std::filesystem;

ShellTest::ShellTest() : port(test_support::free_port()), port_text(std::to_string(port)) {
    // These are the folders that shell_environment points HOME, XDG and the runtime variable at.
    for (const char* folder : {"home", "data", "cache", "config", "runtime"}) fs::create_directories(sandbox / folder);
    // A backend that outlives its shell lands here and can be waited for.
    adopt_orphans();
}

// Collects ended children, adopted backends included, so they do not linger as zombies after the
// case.
ShellTest::~ShellTest() { reap_ended_children(); }

const std::string& ShellTest::display() {
    if (!m_display) m_display = std::make_unique<test_support::x11_display>();
    return m_display->name();
}

test_support::environment ShellTest::shell_environment() {
    auto env = test_support::environment::current();
    // Unsetting the variables meant for the backend keeps values from the runner's environment
    // away from the shell; a case can still set them on the returned environment.
    env.set("HOME", home().string())
        .set("XDG_DATA_HOME", (sandbox / "data").string())
        .set("XDG_CACHE_HOME", (sandbox / "cache").string())
        .set("XDG_CONFIG_HOME", (sandbox / "config").string())
        .set("TORNAVEL_RUNTIME_DIR", runtime_dir().string())
        .set("TORNAVEL_OVERLAY_PORT", port_text)
        // A channel the shell cannot serve: the update task logs that and stays off the network.
        .set("TORNAVEL_UPDATE_CHANNEL", "none")
        .set("DISPLAY", display())
        .set("NO_AT_BRIDGE", "1")
        .set("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
        .unset("TORNAVEL_SERVER_PORT")
        .unset("TORNAVEL_PARENT_PID")
        .unset("TORNAVEL_RESOURCE_DIR")
        .unset("APPDIR");
    // Without a session bus GTK would launch one that outlives the case.
    if (!env.get("DBUS_SESSION_BUS_ADDRESS")) env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    return env;
}

std::unique_ptr<test_support::child_process> ShellTest::start_shell(const fs::path& exe,
                                                                    test_support::environment env) {
    using test_support::orphan_scan_lock;
    // Takes the shared lock only when none is held yet, so an exclusive lock from
    // keep_orphans_to_ourselves stays in force for every shell of the case; either lock lasts
    // until the fixture ends.
    if (!m_scan_lock) m_scan_lock = std::make_unique<orphan_scan_lock>(orphan_scan_lock::mode::shared);
    return std::make_unique<test_support::child_process>(test_support::launch_options{
        .program = exe.string(),
        .env = std::move(env),
        .working_dir = sandbox.path(),
    });
}

void ShellTest::keep_orphans_to_ourselves() {
    using test_support::orphan_scan_lock;
    m_scan_lock = std::make_unique<orphan_scan_lock>(orphan_scan_lock::mode::exclusive);
}

std::optional<test_support::x11_window> ShellTest::wait_for_window(std::string_view name,
                                                                   std::chrono::milliseconds timeout) {
    return test_support::x11_window::wait_for(display(), name, timeout);
}

watched_end ShellTest::wait_for_exit_watching(test_support::child_process& shell, std::string_view name,
                                              std::chrono::milliseconds timeout) {
    watched_end end;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round waits up to 50 ms for the exit before it checks the deadline, so 40 s gives about
    // 800 rounds; the status stays empty if the shell outlives the timeout.
    while (!(end.status = shell.wait(50ms)) && std::chrono::steady_clock::now() < deadline) {
        // A zero timeout looks only once, and once the window has been seen it is not looked for
        // again.
        if (!end.window_seen) end.window_seen = test_support::x11_window::wait_for(display(), name, 0ms).has_value();
    }
    return end;
}

std::optional<pid_t> ShellTest::wait_for_shell_child(
    const test_support::child_process& shell, const std::function<bool(const std::vector<std::string>&)>& matches,
    std::chrono::milliseconds timeout) {
    std::optional<pid_t> found;
    // Polls every 20 ms and takes the first child, in /proc order, whose command line matches.
    test_support::wait_until(
        [&] {
            for (const pid_t child : children_of(shell.pid())) {
                if (matches(command_line(child))) {
                    found = child;
                    return true;
                }
            }
            return false;
        },
        timeout, 20ms);
    return found;
}

std::string ShellTest::shell_log() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n' and keeps a last line that has none, so "a\nb" and "a\nb\n" both
    // give {"a","b"}.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string variable(const std::map<std::string, std::string>& variables, const std::string& name) {
    const auto found = variables.find(name);
    return found == variables.end() ? "(unset)" : found->second;
}

bool is_development_backend(const std::vector<std::string>& args) {
    // args[0], the interpreter, may be any path, and exactly two more arguments are required.
    return args.size() == 3 && args[1] == "-m" && args[2] == "server.run";
}

}  // namespace shell_e2e
