/*
 * Runs /bin/ps through posix_spawn, with standard input from /dev/null and each output stream on
 * its own close-on-exec pipe. It reads both pipes together until they close, then reaps the lister
 * and returns its standard output. FileDescriptor and SpawnFileActions close or destroy what they
 * own on every return path.
 */
#include "src/sidecar/process_listing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "src/sidecar/file_descriptor.hpp"
#include "src/sidecar/spawn_settings.hpp"

namespace tornavel {
namespace {

struct Pipe {
    FileDescriptor read_end;
    FileDescriptor write_end;
};

std::optional<Pipe> make_pipe() {
    int ends[2];
    // With O_CLOEXEC the ends stay out of other programs this process starts; the child's dup2
    // copies lose the flag, so ps keeps its own streams.
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Reads both pipes to their ends together, so that a lister filling one never waits on the other.
void drain(FileDescriptor& out, std::string& out_text, FileDescriptor& err) {
    std::string err_text;
    std::array<char, 16384> buffer;
    while (out || err) {
        std::array<pollfd, 2> watched{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            FileDescriptor& fd = i == 0 ? out : err;
            std::string& text = i == 0 ? out_text : err_text;
            if (!fd || watched[i].revents == 0) continue;
            const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
            if (got > 0)
                text.append(buffer.data(), static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                fd.reset();
        }
    }
}

}  // namespace

std::optional<std::string> list_processes() {
    auto out = make_pipe();
    auto err = make_pipe();
    // If either pipe cannot be made, no run takes place.
    if (!out || !err) return std::nullopt;

    SpawnFileActions files;
    ::posix_spawn_file_actions_addopen(files.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(files.get(), out->write_end.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(files.get(), err->write_end.get(), STDERR_FILENO);

    const char* program = "/bin/ps";
    // argv ends with nullptr, and its first entry is the program itself.
    std::array<const char*, 6> argv{program, "-ww", "-e", "-o", "pid=,ppid=,args=", nullptr};
    pid_t pid = -1;
    // posix_spawn takes char* const[] for historical reasons; the texts are not written to.
    if (::posix_spawn(&pid, program, files.get(), nullptr, const_cast<char* const*>(argv.data()), ::environ) != 0)
        return std::nullopt;

    // The parent's copies must close, or the drain would never see end of file.
    out->write_end.reset();
    err->write_end.reset();
    std::string output;
    drain(out->read_end, output, err->read_end);

    int status = 0;
    // waitpid is retried only after EINTR; the status is not used, so any exit still returns the
    // output.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

}  // namespace tornavel
