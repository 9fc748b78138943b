#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/read_file.hpp"
#include "fw/decimal.hpp"
#include "gtk/app_toolkit.hpp"

namespace fw::detail {
namespace {

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Descriptors this process opened without close-on-exec would otherwise pile up in every restart.
void close_on_exec_above_stderr() {
    std::unique_ptr<DIR, dir_closer> fds(::opendir("/proc/self/fd"));
    if (!fds) return;
    const int own = ::dirfd(fds.get());
    while (const dirent* entry = ::readdir(fds.get())) {
        const auto fd = parse_decimal<int>(entry->d_name);
        if (!fd || *fd <= 2 || *fd == own) continue;
        const int flags = ::fcntl(*fd, F_GETFD);
        if (flags >= 0) ::fcntl(*fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    std::unique_ptr<DIR, dir_closer> proc(::opendir("/proc"));
    if (!proc) return children;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc.get())) {
        const auto pid = parse_decimal<pid_t>(entry->d_name);
        if (!pid || *pid <= 0) continue;
        const std::string text = read_file(std::string("/proc/") + entry->d_name + "/stat").value_or("");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            children.push_back(*pid);
    }
    return children;
}

bool reaped(pid_t pid) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    // ECHILD: someone else (a child watch) has reaped it already.
    return result == pid || (result < 0 && errno == ECHILD);
}

// The new image would inherit what this one started (the web view's helper processes) and never
// reap it: end them, politely first, and collect their exit statuses here.
void end_children() {
    std::vector<pid_t> left = own_children();
    for (const pid_t pid : left) ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!left.empty()) {
        std::erase_if(left, reaped);
        if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

void restart_now(app_model& app) {
    if (app.running.load()) destroy_all_windows(app);

    // The path read at start-up, not /proc/self/exe: after an update replaced the file, that link
    // still names the old, deleted image.
    std::vector<std::string> args = app.arguments;
    if (args.empty()) args.push_back(app.executable.string());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    end_children();
    std::fflush(stdout);
    std::fflush(stderr);
    close_on_exec_above_stderr();
    ::execv(app.executable.c_str(), argv.data());

    std::fprintf(stderr, "cannot restart %s: %s\n", app.executable.c_str(), std::strerror(errno));
    std::fflush(stderr);
    ::_exit(101);
}

}  // namespace fw::detail
