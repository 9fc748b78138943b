#pragma once

// The one place the shell keeps the backend it started. Any thread, under `mutex`; holders only
// store or take the child (and may send it one signal) while locked.

#include <mutex>
#include <optional>

#include "src/sidecar/backend_process.hpp"

namespace tornavel {

struct Sidecar {
    std::mutex mutex;
    std::optional<BackendChild> child;
};

}  // namespace tornavel
