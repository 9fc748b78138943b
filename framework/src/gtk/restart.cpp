#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtk/app_state.hpp"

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
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace

void restart_now(app_state& app) {
    if (app.running.load()) destroy_all_windows(app);

    // The path read at start-up, not /proc/self/exe: after an update replaced the file, that link
    // still names the old, deleted image.
    std::vector<std::string> args = app.arguments;
    if (args.empty()) args.push_back(app.executable.string());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    close_on_exec_above_stderr();
    ::execv(app.executable.c_str(), argv.data());

    std::fprintf(stderr, "cannot restart %s: %s\n", app.executable.c_str(), std::strerror(errno));
    std::fflush(stderr);
    ::_exit(101);
}

}  // namespace fw::detail
