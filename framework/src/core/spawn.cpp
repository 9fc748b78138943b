/*
 * Starts child processes with posix_spawn and waits for them. spawn builds argv and the
 * environment as owned strings, plus null-terminated pointer arrays into those strings. It
 * describes the child's descriptors, working folder, signal state and process group through
 * file-actions and attribute objects. spawn_setting releases those objects when spawn returns,
 * whether or not the start succeeded. wait_for_child blocks until the given child ends and returns
 * its raw wait status.
 */
#include "fw/spawn.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>

namespace fw {
namespace {

// One of posix_spawn's settings objects, set up and torn down with its scope.
template <typename T, int (*init)(T*) noexcept, int (*destroy)(T*) noexcept>
class spawn_setting {
public:
    spawn_setting() { init(&m_value); }
    ~spawn_setting() { destroy(&m_value); }
    // Copying is deleted because the destructor releases the object; a copy would release it a
    // second time.
    spawn_setting(const spawn_setting&) = delete;
    spawn_setting& operator=(const spawn_setting&) = delete;
    T* get() { return &m_value; }

private:
    T m_value;
};

// What the child does with its descriptors and folder before the program runs.
using spawn_file_actions =
    spawn_setting<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
// The child's signal state.
using spawn_attributes = spawn_setting<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

std::vector<std::string> child_environment(const spawn_request& request) {
    std::vector<std::string> base;
    if (request.base_env) {
        base = *request.base_env;
    } else {
        for (char** entry = ::environ; entry && *entry; ++entry) base.emplace_back(*entry);
    }
    std::vector<std::string> entries;
    // Base entries whose name request.env sets are dropped, then every request.env pair is
    // appended. An override therefore replaces an entry instead of adding a duplicate: PATH=/bin
    // with env {PATH: /usr/bin} leaves only PATH=/usr/bin.
    for (auto& text : base) {
        // An entry without '=' counts as all name.
        const std::string_view name = std::string_view(text).substr(0, text.find('='));
        if (!request.env.contains(std::string(name))) entries.push_back(std::move(text));
    }
    for (const auto& [name, value] : request.env) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers lead into texts, so texts must stay alive and unchanged while the array is used.
// The trailing null ends the list as exec expects.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::unexpected<std::error_code> os_error(int code) {
    return std::unexpected(std::error_code(code, std::system_category()));
}

}  // namespace

std::expected<pid_t, std::error_code> spawn(const spawn_request& request) {
    // An empty program would otherwise be looked for relative to wherever this process happens to run.
    if (request.program.empty()) return os_error(ENOENT);

    // When no arg0 is given, the child sees the program path as its argv[0].
    std::vector<std::string> argv_texts{request.arg0.empty() ? request.program.string() : request.arg0};
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    std::vector<std::string> env_texts = child_environment(request);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);

    spawn_file_actions files;
    for (int stream = 0; stream < static_cast<int>(request.streams.size()); ++stream) {
        // Entry i becomes descriptor i in the child; a negative entry leaves descriptor i as it is
        // in this process.
        const int given = request.streams[static_cast<std::size_t>(stream)];
        if (given < 0) continue;
        if (int rc = ::posix_spawn_file_actions_adddup2(files.get(), given, stream)) return os_error(rc);
    }
    // Starts at stderr so descriptors 0 to 2 are never closed. Each extra descriptor raises the
    // bound: passing descriptor 5 closes from 6 upward.
    int highest_passed = STDERR_FILENO;
    for (const auto& [child_fd, given] : request.extra_fds) {
        if (int rc = ::posix_spawn_file_actions_adddup2(files.get(), given, child_fd)) return os_error(rc);
        highest_passed = std::max(highest_passed, child_fd);
    }
    // Descriptors opened without close-on-exec (by a library, say) stay with this process.
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(files.get(), highest_passed + 1)) return os_error(rc);
    if (!request.working_dir.empty()) {
        if (int rc = ::posix_spawn_file_actions_addchdir_np(files.get(), request.working_dir.c_str()))
            return os_error(rc);
    }

    spawn_attributes attributes;
    // Whatever this thread blocks or ignores, the child starts with no signals blocked and SIGPIPE
    // at its default action.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A group id of 0 puts the child in a new group whose id is its own pid.
    if (request.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    ::posix_spawnattr_setflags(attributes.get(), flags);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno.
    if (int rc = ::posix_spawn(&pid, request.program.c_str(), files.get(), attributes.get(), argv.data(),
                               envp.data()))
        return os_error(rc);
    return pid;
}

std::expected<int, std::error_code> wait_for_child(pid_t pid) {
    int status = 0;
    // A wait cut short by a signal is retried; any other failure is returned as an error.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return os_error(errno);
    }
    return status;
}

}  // namespace fw
