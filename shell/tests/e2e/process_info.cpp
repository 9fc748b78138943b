/*
 * Reads what the kernel shows under /proc for a given pid, and waits for and reaps children of
 * this process. The stat file is parsed after its last ')', cmdline and environ are split on NUL,
 * and every query reads afresh, so each result holds only for the moment of the call. The waiting
 * functions depend on adopt_orphans having made this process a subreaper, so a backend whose shell
 * has ended can still be waited for here.
 */
#include "process_info.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>

#include "support/wait_until.hpp"
#include "support/file_text.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// A trailing NUL adds no empty part, so "a\0b\0" gives {"a","b"}, and empty text gives no parts.
std::vector<std::string> split_on_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// State and parent from /proc/<pid>/stat; the command name before them may hold blanks and parentheses.
struct stat_fields {
    char state = '?';
    pid_t ppid = -1;
};

// The command name sits in parentheses and may itself hold ')', so parsing starts after the last
// one; the next two fields are the state letter and the parent pid.
std::optional<stat_fields> read_stat(pid_t pid) {
    const std::string text = test_support::read_whole_file(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    stat_fields fields;
    if (!(rest >> fields.state >> fields.ppid)) return std::nullopt;
    return fields;
}

}  // namespace

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes; entries such as "self" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (auto fields = read_stat(pid); fields && fields->ppid == parent) children.push_back(pid);
    }
    return children;
}

std::vector<std::string> command_line(pid_t pid) {
    return split_on_nul(test_support::read_whole_file(fs::path("/proc") / std::to_string(pid) / "cmdline"));
}

std::map<std::string, std::string> environment_of(pid_t pid) {
    std::map<std::string, std::string> variables;
    for (const auto& entry : split_on_nul(test_support::read_whole_file(fs::path("/proc") / std::to_string(pid) / "environ"))) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos) variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return variables;
}

std::optional<fs::path> working_dir_of(pid_t pid) {
    std::error_code error;
    fs::path target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "cwd", error);
    if (error) return std::nullopt;
    return target;
}

bool running(pid_t pid) {
    auto fields = read_stat(pid);
    // 'Z' is a zombie and 'X' a dead process; both can still be listed but have ended.
    return fields && fields->state != 'Z' && fields->state != 'X';
}

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::optional<test_support::exit_status> wait_for_child(pid_t pid, std::chrono::milliseconds timeout) {
    std::optional<test_support::exit_status> status;
    // Polls every 5 ms until the child is reaped, waitpid fails, or the timeout passes; in the
    // last case the status stays empty.
    test_support::wait_until(
        [&] {
            int raw = 0;
            pid_t rc;
            do {
                rc = ::waitpid(pid, &raw, WNOHANG);
            } while (rc < 0 && errno == EINTR);
            // waitpid returns 0 while the child still runs, so the poll goes on.
            if (rc != pid) return rc < 0;  // no such child: give up at once
            status.emplace();
            // Without WUNTRACED only ended children are reported, so exactly one of code and
            // signal is set.
            if (WIFEXITED(raw)) status->code = WEXITSTATUS(raw);
            if (WIFSIGNALED(raw)) status->signal = WTERMSIG(raw);
            return true;
        },
        timeout, std::chrono::milliseconds(5));
    return status;
}

void reap_ended_children() {
    while (true) {
        int raw = 0;
        const pid_t rc = ::waitpid(-1, &raw, WNOHANG);
        // Goes on while children are collected or a signal interrupted the call; 0 (children left,
        // none ended) or any other error ends the loop.
        if (rc > 0 || (rc < 0 && errno == EINTR)) continue;
        return;
    }
}

}  // namespace shell_e2e
