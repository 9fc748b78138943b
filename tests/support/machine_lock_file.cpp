#include "support/machine_lock_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace test_support {

int open_machine_lock_file(const std::filesystem::path& path) {
    // flock() needs no write access, so a file that another user made serves as it is.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::fchmod(fd, 0644);
    }
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + path.string());
    return fd;
}

}  // namespace test_support
