#pragma once

// A run of the system's process lister. Blocks the calling thread; any thread.

#include <optional>
#include <string>

namespace tornavel {

// The standard output of "/bin/ps -ww -e -o pid=,ppid=,args=" (raw bytes), whatever its exit
// status; nothing when the lister cannot be run at all.
std::optional<std::string> list_processes();

}  // namespace tornavel
