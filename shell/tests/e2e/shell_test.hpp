// The fixture every end-to-end case runs the shell in: folders, a port and an X display of its own.
// The test's thread only.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.hpp"
#include "support/environment.hpp"
#include "support/orphan_scan_lock.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_display.hpp"
#include "support/x11_window.hpp"

namespace shell_e2e {

using namespace std::chrono_literals;

inline const std::filesystem::path zarn_shell_exe = TORNAVEL_SHELL_EXE;
inline const std::filesystem::path full_shell_exe = TORNAVEL_SHELL_FULL_EXE;
inline const std::filesystem::path source_root = TORNAVEL_SOURCE_ROOT;

// The overlay window's title in every edition.
inline constexpr std::string_view overlay_title = "Tornavel";

// How a run ended, and whether a window of the watched name showed while it ran.
struct watched_end {
    std::optional<test_support::exit_status> status;
    bool window_seen = false;
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest();
    ~ShellTest() override;

    // A private X server, started on first use: windows of parallel cases never meet, and focus
    // stays where the case put it.
    const std::string& display();

    // The sandbox's HOME, XDG folders, runtime folder, port and display, on top of this process's
    // environment, with every variable the shell hands its backend removed.
    test_support::environment shell_environment();

    // Every shell looks for orphaned backends as it starts; see test_support::orphan_scan_lock.
    std::unique_ptr<test_support::child_process> start_shell(const std::filesystem::path& exe,
                                                             test_support::environment env);
    std::unique_ptr<test_support::child_process> start_shell(const std::filesystem::path& exe) {
        return start_shell(exe, shell_environment());
    }

    std::optional<test_support::x11_window> wait_for_window(std::string_view name,
                                                            std::chrono::milliseconds timeout = 30s);

    // Waits for `shell` to end, checking meanwhile whether a window named `name` shows up.
    watched_end wait_for_exit_watching(test_support::child_process& shell, std::string_view name,
                                       std::chrono::milliseconds timeout);

    // A child of the shell whose command line satisfies `matches`, once one runs within `timeout`.
    std::optional<pid_t> wait_for_shell_child(const test_support::child_process& shell,
                                              const std::function<bool(const std::vector<std::string>&)>& matches,
                                              std::chrono::milliseconds timeout = 10s);

    // For a case that leaves orphaned backends for its shell to find: no other test's shell starts
    // from now on until the case ends. Before the case's first shell.
    void keep_orphans_to_ourselves();

    std::filesystem::path home() const { return sandbox / "home"; }
    std::filesystem::path runtime_dir() const { return sandbox / "runtime"; }
    std::filesystem::path log_path() const { return runtime_dir() / "state" / "overlay-shell.log"; }
    std::string shell_log() const;

    test_support::temp_dir sandbox;
    std::uint16_t port;
    std::string port_text;

private:
    std::unique_ptr<test_support::x11_display> m_display;
    std::unique_ptr<test_support::orphan_scan_lock> m_scan_lock;
};

// The lines of `text`, each without its line feed.
std::vector<std::string> lines_of(const std::string& text);

// The variable's value, or "(unset)" when `variables` lacks it.
std::string variable(const std::map<std::string, std::string>& variables, const std::string& name);

// The development backend's command line: the project's interpreter with "-m" "server.run".
bool is_development_backend(const std::vector<std::string>& args);

}  // namespace shell_e2e
