#include "support/orphan_scan_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace test_support {

orphan_scan_lock::orphan_scan_lock(mode how, std::chrono::milliseconds timeout) {
    const auto path = std::filesystem::temp_directory_path() / "tornavel-tests-orphan-scan.lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) throw std::runtime_error("cannot open " + path.string());
    const int operation = (how == mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::flock(m_fd, operation) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(m_fd);
            throw std::runtime_error("the orphan scan lock " + path.string() + " was not had in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

orphan_scan_lock::~orphan_scan_lock() { ::close(m_fd); }

}  // namespace test_support
