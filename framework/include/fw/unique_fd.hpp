// Ownership of one file descriptor (file, socket or pipe end): closed on every path out of the
// scope that holds it. One thread at a time per owner.
#pragma once

#include <unistd.h>

#include <utility>

namespace fw {

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Closes now and tells whether the close went well: a failed close can mean lost writes.
    bool reset() {
        if (m_fd < 0) return true;
        return ::close(std::exchange(m_fd, -1)) == 0;
    }

private:
    int m_fd = -1;
};

// Both ends of a pipe, close-on-exec; both empty when the system has no descriptors left.
struct pipe_ends {
    unique_fd read_end;
    unique_fd write_end;
};
pipe_ends make_pipe();

}  // namespace fw
