// Ending the blocking-job pool of fw::runtime.
// Any thread but a worker of the pool.
#pragma once

#include <chrono>

namespace fw::detail {

// Lets the workers finish the jobs already queued and joins them, waiting `bound` at most; workers
// still busy then finish on their own, unwaited. A job queued later starts a fresh pool.
void stop_blocking_pool(std::chrono::milliseconds bound);

}  // namespace fw::detail
