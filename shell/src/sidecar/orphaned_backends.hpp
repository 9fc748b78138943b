#pragma once

// Packaged backends left running by shells that are gone: found in the process listing, asked
// to end, killed when they do not. Main thread (reap_orphaned_backends blocks for up to 5 s).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fw/app.hpp>

namespace tornavel {

struct PsEntry {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    // The argument list, words joined by single spaces.
    std::string args;

    bool operator==(const PsEntry&) const = default;
};

// One entry per line of "pid ppid args..." in line order; other lines are skipped.
std::vector<PsEntry> parse_ps(std::string_view listing);

// The packaged backends whose parent is process 1 or a service manager, in listing order; never
// `own_pid`, and never a pid of 0 or below, which kill() would take for a process group.
std::vector<std::int32_t> choose_victims(const std::vector<PsEntry>& listing, std::int32_t own_pid);

// Logs and stops every orphaned backend: SIGTERM, up to 5 s for them to end, SIGKILL for the rest.
// True when there was at least one.
bool reap_orphaned_backends(const fw::app_handle& app);

}  // namespace tornavel
