// What /proc tells about other processes: parents, command lines, environments, working folders.
// Any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace shell_e2e {

// The processes whose parent is `parent` right now.
std::vector<pid_t> children_of(pid_t parent);

// argv as the process holds it; empty when it is gone.
std::vector<std::string> command_line(pid_t pid);

// The environment the process was started with.
std::map<std::string, std::string> environment_of(pid_t pid);

// Where /proc/<pid>/cwd points; nothing when it is gone.
std::optional<std::filesystem::path> working_dir_of(pid_t pid);

// Exists and has not ended: zombies do not count.
bool running(pid_t pid);

// Makes this process the reaper of its orphaned descendants, so that a backend left behind by a
// shell that ended can be waited for here.
void adopt_orphans();

// How `pid`, a child of this process (an adopted orphan included), ended, once it has within
// `timeout`; nothing while it still runs or when it is no child of this process.
std::optional<test_support::exit_status> wait_for_child(pid_t pid, std::chrono::milliseconds timeout);

// Reaps every child that has ended already.
void reap_ended_children();

}  // namespace shell_e2e
