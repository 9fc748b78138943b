#include "support/private_namespaces.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace test_support {
namespace {

// Set for the test process and everything it starts once the namespaces are made.
constexpr const char* marker = "TORNAVEL_TEST_NAMESPACES";

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "private namespaces: %s: %s\n", what, std::strerror(errno));
    std::_Exit(125);
}

// A namespace's init cannot be ended by a signal of its own, so a death by signal is passed on as
// the shell would show it: 128 + the signal.
[[noreturn]] void exit_like(int status) {
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 125);
}

int wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) die("waitpid");
    return status;
}

// A fresh, empty tmpfs over `folder` (made first when missing) that only this mount namespace sees.
void private_folder(const char* folder, mode_t mode) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    char options[32];
    std::snprintf(options, sizeof options, "mode=%o", static_cast<unsigned>(mode));
    if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) die(folder);
}

void loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) die("reading the flags of lo");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) die("bringing lo up");
    ::close(fd);
}

// Inside the namespaces: mounts are this namespace's own from here on; /proc lists its processes.
void furnish() {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("making mounts private");
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) die("mounting /proc");
    // Every private X server here can take display 0: its abstract socket lives in this network
    // namespace, its socket file and its compiled keymap (named after the display) in these folders.
    private_folder("/tmp/.X11-unix", 01777);
    if (std::filesystem::is_directory("/var/lib/xkb")) private_folder("/var/lib/xkb", 0755);
    loopback_up();
}

bool lists_tests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--gtest_list_tests")) return true;
    return false;
}

}  // namespace

bool in_private_namespaces() { return std::getenv(marker) != nullptr; }

void enter_private_namespaces(int argc, char** argv) {
    if (::geteuid() != 0 || in_private_namespaces() || lists_tests(argc, argv)) return;
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "private namespaces: not available (%s); the machine-wide test locks apply\n",
                     std::strerror(errno));
        return;
    }
    std::fflush(nullptr);
    const pid_t init = ::fork();
    if (init < 0) die("fork");
    if (init > 0) exit_like(wait_for(init));  // the caller sees the test's own status

    // The namespaces' init (pid 1): it ends with this test process's parent, and when it ends the
    // kernel ends everything still running in the namespaces.
    // (The parent outside waits for this process, so it cannot have gone before this call.)
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die("prctl");
    furnish();
    ::setenv(marker, "1", 1);
    const pid_t test = ::fork();
    if (test < 0) die("fork");
    if (test == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        return;  // the test process goes on with main
    }
    // Reaps whatever ends up here, until the test process itself is done.
    while (true) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == test) exit_like(status);
        if (ended < 0 && errno != EINTR) die("waitpid");
    }
}

}  // namespace test_support
