#pragma once

#include <optional>

#include <fw/context.hpp>

namespace tornavel {

// Builds the application context on a thread of its own with an 8 MiB stack and joins it.
// Gives nothing after reporting on standard error when the thread cannot run or the build fails.
std::optional<fw::app_context> build_context_on_context_thread();

}  // namespace tornavel
