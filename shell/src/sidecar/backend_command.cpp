/*
 * Builds argv and envp for a BackendCommand and starts it with posix_spawn, so the child runs the
 * given path directly, with an empty signal mask, SIGPIPE at its default and, when set, another
 * working directory. child_environment merges the shell's environment with the command's
 * additions, pointers_to turns the owned strings into null-terminated arrays, and the returned
 * BackendChild carries the new pid.
 */
#include "src/sidecar/backend_command.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "src/sidecar/spawn_settings.hpp"

namespace tornavel {
namespace {

// Walks environ and drops each entry whose name, the text before the first "=", is overridden.
// With added {"PORT": "9"}, "PORT=8420" is dropped and "PORT=9" appended; an entry without "=" has
// its whole text as its name.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& added) {
    std::vector<std::string> entries;
    for (char** entry = ::environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (!added.contains(std::string(name))) entries.emplace_back(text);
    }
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into `texts`, which must outlive them and keep its size; argv_texts and
// env_texts stay alive until posix_spawn returns.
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

std::expected<BackendChild, std::error_code> start_command(const BackendCommand& command) {
    // An empty program would otherwise be looked for relative to wherever the shell happens to run.
    if (command.program.empty()) return os_error(ENOENT);

    std::vector<std::string> argv_texts{command.program.string()};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = child_environment(command.env);
    std::vector<char*> argv = pointers_to(argv_texts);
    std::vector<char*> envp = pointers_to(env_texts);

    SpawnFileActions files;
    if (!command.working_dir.empty()) {
        if (int rc = ::posix_spawn_file_actions_addchdir_np(files.get(), command.working_dir.c_str()))
            return os_error(rc);
    }

    // The child starts from a clean signal state: a mask blocked on the calling thread, or a SIGPIPE
    // ignored by the GUI toolkit, must not leak into the backend.
    SpawnAttributes attributes;
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno.
    if (int rc = ::posix_spawn(&pid, command.program.c_str(), files.get(), attributes.get(), argv.data(),
                               envp.data()))
        return os_error(rc);
    return BackendChild(pid);
}

}  // namespace tornavel
