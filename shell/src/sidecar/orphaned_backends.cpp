/*
 * Finds and stops packaged backends whose shell is gone. list_processes runs /bin/ps with a pipe
 * on each output stream. parse_ps turns the output, after invalid UTF-8 has been replaced, into
 * PsEntry rows whose words are split at Unicode white space. choose_victims keeps the entries
 * whose arguments contain the backend path and whose parent is pid 1 or a listed process whose
 * arguments contain the service-manager marker. reap_orphaned_backends logs each one and sends it
 * SIGTERM, checks every 100 ms for up to 5 s, then sends SIGKILL to any that remain.
 */
#include "src/sidecar/orphaned_backends.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fw/decimal.hpp>
#include <fw/spawn.hpp>
#include <fw/unicode.hpp>
#include <fw/unique_fd.hpp>

#include "src/main/shell_log.hpp"
#include "src/sidecar/backend_process.hpp"

namespace tornavel {
namespace {

// Matched as a substring anywhere in the joined argument text.
constexpr std::string_view backend_marker = "/backend/tornavel-backend";
// Also a substring match, against the parent's argument text.
constexpr std::string_view service_manager_marker = "systemd";
constexpr std::chrono::seconds grace_period{5};
constexpr std::chrono::milliseconds poll_pause{100};

// Bytes taken by the White_Space character at `pos`, or 0 when there is none there.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    // 0 here means the bytes do not begin a valid sequence; they are then treated as part of a
    // word.
    const std::size_t length = fw::unicode::sequence_length(text, pos);
    if (length == 0) return 0;
    std::size_t next = pos;
    // next_scalar advances a copy, so `pos` is untouched; the skip uses the length from
    // sequence_length.
    return fw::unicode::is_white_space(fw::unicode::next_scalar(text, next)) ? length : 0;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        // Runs of white space yield no empty words. In "12  1 a", the second space finds start ==
        // pos and pushes nothing, giving "12", "1" and "a".
        if (const std::size_t space = white_space_at(line, pos)) {
            if (pos > start) words.push_back(line.substr(start, pos - start));
            pos += space;
            start = pos;
        } else {
            ++pos;
        }
    }
    // The last word has no white space after it.
    if (pos > start) words.push_back(line.substr(start, pos - start));
    return words;
}

std::optional<PsEntry> parse_line(std::string_view line) {
    const auto words = words_of(line);
    // A line needs at least a pid and a ppid.
    if (words.size() < 2) return std::nullopt;
    // An optional single sign, then ASCII digits (leading zeros allowed), within the signed 32-bit range.
    const auto pid = fw::parse_decimal<std::int32_t>(words[0], fw::decimal_sign::plus);
    const auto ppid = fw::parse_decimal<std::int32_t>(words[1], fw::decimal_sign::plus);
    if (!pid || !ppid) return std::nullopt;
    // A line holding only pid and ppid gives empty args.
    PsEntry entry{*pid, *ppid, {}};
    for (std::size_t i = 2; i < words.size(); ++i) {
        // Because the words are rejoined with single spaces, a run of white space inside the
        // command line comes back as one space: "a  b" becomes "a b".
        if (i > 2) entry.args.push_back(' ');
        entry.args.append(words[i]);
    }
    return entry;
}

// Reads both pipes to their ends together, so that a lister filling one never waits on the other.
void drain(fw::unique_fd& out, std::string& out_text, fw::unique_fd& err) {
    // Standard error is read only so the lister never blocks on a full pipe; its text is
    // discarded.
    std::string err_text;
    std::array<char, 16384> buffer;
    while (out || err) {
        std::array<pollfd, 2> watched{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
        // With no time-out, poll waits until either pipe has data or has closed. A reset
        // descriptor reads as -1, and poll ignores negative descriptors.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            fw::unique_fd& fd = i == 0 ? out : err;
            std::string& text = i == 0 ? out_text : err_text;
            // Nonzero revents also covers hang-up and error, and the read that follows then ends
            // that stream.
            if (!fd || watched[i].revents == 0) continue;
            const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
            if (got > 0)
                text.append(buffer.data(), static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                fd.reset();
        }
    }
}

// The standard output of "/bin/ps -ww -e -o pid=,ppid=,args=" (raw bytes), whatever its exit
// status; nothing when the lister cannot be run at all.
std::optional<std::string> list_processes() {
    auto out = fw::make_pipe();
    auto err = fw::make_pipe();
    // Standard input comes from /dev/null, so ps never reads the shell's input.
    const fw::unique_fd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!out.read_end || !err.read_end || !nothing) return std::nullopt;

    const auto pid = fw::spawn({.program = "/bin/ps",
                                .args = {"-ww", "-e", "-o", "pid=,ppid=,args="},
                                .streams = {nothing.get(), out.write_end.get(), err.write_end.get()}});
    if (!pid) return std::nullopt;

    // The parent's write ends must be closed, or the read ends would never see end of file after
    // ps exits.
    out.write_end.reset();
    err.write_end.reset();
    std::string output;
    // Drained before waiting, so ps cannot stay blocked on a full pipe while the shell waits for
    // it.
    drain(out.read_end, output, err.read_end);
    (void)fw::wait_for_child(*pid);
    return output;
}

// Signal 0: true only when the process exists and may be signalled.
bool still_there(std::int32_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

std::vector<PsEntry> parse_ps(std::string_view listing) {
    std::vector<PsEntry> entries;
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        // A carriage return is stripped only when it comes before a newline.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (auto entry = parse_line(line)) entries.push_back(std::move(*entry));
        // A final line without a newline is taken whole.
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    }
    return entries;
}

std::vector<std::int32_t> choose_victims(const std::vector<PsEntry>& listing, std::int32_t own_pid) {
    std::unordered_map<std::int32_t, std::string_view> args_by_pid;
    for (const auto& entry : listing) args_by_pid.emplace(entry.pid, entry.args);  // the first listed one wins

    std::vector<std::int32_t> victims;
    for (const auto& entry : listing) {
        if (entry.pid <= 0 || entry.pid == own_pid) continue;
        if (!entry.args.contains(backend_marker)) continue;
        // A parent that is not in the listing does not count as a service manager.
        const auto parent = args_by_pid.find(entry.ppid);
        const bool parent_is_service_manager =
            parent != args_by_pid.end() && parent->second.contains(service_manager_marker);
        // A marked entry with ppid 1 is chosen whatever its parent's text; one with ppid 900 is
        // chosen only when pid 900 is listed with the marker in its arguments.
        if (entry.ppid == 1 || parent_is_service_manager) victims.push_back(entry.pid);
    }
    return victims;
}

bool reap_orphaned_backends(const fw::app_handle& app) {
    const auto output = list_processes();
    if (!output) return false;
    const auto victims = choose_victims(parse_ps(fw::unicode::replace_invalid_utf8(*output)),
                                        static_cast<std::int32_t>(::getpid()));
    // Nothing is signalled or logged when no victim is found.
    if (victims.empty()) return false;

    for (const std::int32_t pid : victims) {
        log_fallback(app, packaged(app), "stopping orphaned backend pid " + std::to_string(pid) + ": its app is gone");
        ::kill(pid, SIGTERM);
    }

    const auto deadline = std::chrono::steady_clock::now() + grace_period;
    // Stops early once none remain. still_there is also false for a process this one may not
    // signal.
    while (std::chrono::steady_clock::now() < deadline && std::ranges::any_of(victims, still_there))
        std::this_thread::sleep_for(poll_pause);

    for (const std::int32_t pid : victims)
        if (still_there(pid)) ::kill(pid, SIGKILL);
    // True whenever victims were found, whether or not the signals reached them.
    return true;
}

}  // namespace tornavel
