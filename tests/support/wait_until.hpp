#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace test_support {

// Polls `condition` until it holds or `timeout` has passed; true when it held. The condition
// is checked once more at the deadline, so a slow last poll still counts.
template <typename Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
    }
}

}  // namespace test_support
