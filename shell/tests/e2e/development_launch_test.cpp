// The typical launch of a development build: the shell starts the project's own backend, shows its
// page in the overlay window and kills it when the window goes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "process_info.hpp"
#include "shell_test.hpp"
#include "support/wait_until.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// The badge that the development backend's page draws.
constexpr std::uint32_t badge_colour = 0x1f6feb;

// The project's interpreter, made as the setup script makes it when it is missing. Cases in
// parallel processes take turns, so that only one of them makes it.
void ensure_development_interpreter() {
    const fs::path python = source_root / ".venv" / "bin" / "python";
    const auto lock_path = fs::temp_directory_path() / "tornavel-tests-venv.lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ::flock(fd, LOCK_EX);
    if (::access(python.c_str(), X_OK) != 0) {
        test_support::child_process venv(test_support::launch_options{
            .program = "/usr/bin/python3",
            .args = {"-m", "venv", (source_root / ".venv").string()},
        });
        const auto status = venv.wait(120s);
        EXPECT_TRUE(status && status->exited_with(0)) << venv.stderr_text();
    }
    ::close(fd);
    ASSERT_EQ(::access(python.c_str(), X_OK), 0) << python << " cannot be run";
}

std::vector<unsigned long> hex_fields(const std::string& text) {
    std::vector<unsigned long> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(std::stoul(field, nullptr, 16));
    return fields;
}

class DevelopmentLaunch : public ShellTest {};

TEST_F(DevelopmentLaunch, StartsTheProjectBackendShowsItsPageAndKillsItWithTheWindow) {
    ASSERT_NO_FATAL_FAILURE(ensure_development_interpreter());
    auto shell = start_shell(zarn_shell_exe);

    const auto backend = wait_for_shell_child(*shell, is_development_backend, 15s);
    ASSERT_TRUE(backend) << "no development backend among the shell's children; stderr: " << shell->stderr_text();
    const auto args = command_line(*backend);
    ASSERT_FALSE(args.empty()) << "the backend ended at once";
    EXPECT_EQ(args.front(), (source_root / ".venv" / "bin" / "python").string());
    EXPECT_EQ(working_dir_of(*backend), fs::canonical(source_root));
    const auto env = environment_of(*backend);
    EXPECT_EQ(variable(env, "TORNAVEL_SERVER_PORT"), port_text);
    EXPECT_EQ(variable(env, "TORNAVEL_PARENT_PID"), std::to_string(shell->pid()));
    EXPECT_FALSE(env.contains("TORNAVEL_RESOURCE_DIR"));
    EXPECT_EQ(variable(env, "HOME"), home().string()) << "the shell's own environment reaches the backend";

    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();
    const auto geometry = window->geometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 88);
    EXPECT_EQ(geometry->height, 88);
    // Flags, functions, decorations: the decorations field is in use and holds none.
    const auto motif = hex_fields(window->property("_MOTIF_WM_HINTS").value_or(""));
    ASSERT_GE(motif.size(), 3u) << "no _MOTIF_WM_HINTS";
    EXPECT_TRUE(motif[0] & 0x2);
    EXPECT_EQ(motif[2], 0u);
    EXPECT_NE(window->property("_NET_WM_STATE").value_or("").find("_NET_WM_STATE_ABOVE"), std::string::npos);

    std::size_t badge_pixels = 0;
    test_support::wait_until(
        [&] {
            const auto colours = window->colour_counts();
            badge_pixels = colours && colours->contains(badge_colour) ? colours->at(badge_colour) : 0;
            return badge_pixels > 1000;
        },
        15s, 100ms);
    EXPECT_GT(badge_pixels, 1000u) << "the window does not show the backend's page";

    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status) << "; stderr: " << shell->stderr_text();
    // The shell's zombie child comes to this process once the shell has ended.
    const auto backend_end = wait_for_child(*backend, 5s);
    ASSERT_TRUE(backend_end) << "the backend outlived its shell";
    EXPECT_TRUE(backend_end->killed_by(SIGKILL)) << describe(*backend_end);
}

}  // namespace
}  // namespace shell_e2e
