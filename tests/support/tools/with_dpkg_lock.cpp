// with_dpkg_lock <seconds> <program> [args...]: runs the program holding dpkg's frontend lock (an
// fcntl() write lock on /var/lib/dpkg/lock-frontend, as apt takes it), waited for up to <seconds>,
// so that a test that installs, uses and removes a package takes turns with every other dpkg
// frontend on the machine, another copy of itself above all. The program keeps the lock through
// exec until it ends; DPKG_FRONTEND_LOCKED tells its dpkg calls to leave the lock to it.
// Exit status 1 when the lock was not had in time.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char* frontend_lock = "/var/lib/dpkg/lock-frontend";

flock whole_file_write_lock() {
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Who holds the lock now, for the message: 0 when it is free again or held outside this PID namespace.
pid_t holder(int fd) {
    flock probe = whole_file_write_lock();
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
    return probe.l_pid;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long seconds = argc >= 3 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc < 3 || end == argv[1] || *end != '\0' || seconds < 0) {
        std::fprintf(stderr, "usage: %s <seconds> <program> [args...]\n", argv[0]);
        return 2;
    }
    // Without O_CLOEXEC: the lock belongs to this process, and stays with it through exec for as
    // long as the descriptor is open.
    const int fd = ::open(frontend_lock, O_RDWR | O_CREAT, 0640);
    if (fd < 0) {
        std::fprintf(stderr, "with_dpkg_lock: cannot open %s: %s\n", frontend_lock, std::strerror(errno));
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        flock lock = whole_file_write_lock();
        if (::fcntl(fd, F_SETLK, &lock) == 0) break;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            std::fprintf(stderr, "with_dpkg_lock: cannot lock %s: %s\n", frontend_lock, std::strerror(errno));
            return 1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const pid_t pid = holder(fd);
            std::fprintf(stderr, "with_dpkg_lock: %s still held after %ld s%s\n", frontend_lock, seconds,
                         pid > 0 ? (" by pid " + std::to_string(pid)).c_str() : "");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ::setenv("DPKG_FRONTEND_LOCKED", "1", 1);
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
