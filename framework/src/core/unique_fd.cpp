/*
 * Makes a close-on-exec pipe, read end first; on failure, default pipe_ends.
 */
#include "fw/unique_fd.hpp"

#include <fcntl.h>

namespace fw {

pipe_ends make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    return pipe_ends{unique_fd(ends[0]), unique_fd(ends[1])};
}

}  // namespace fw
