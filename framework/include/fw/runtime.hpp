// The asynchronous run time: detached tasks, and a small pool of workers for blocking jobs, which
// app_builder::run() stops before it returns. Any thread.
#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace fw::runtime {

// Starts `task` on a thread of its own; nobody waits for it and it ends with the process at the latest.
// An exception it ends with is reported on standard error.
void spawn(std::move_only_function<void()> task);

namespace detail {
// Hands `job` to an idle worker, or to a new one while there are fewer than blocking_workers; else
// it waits in line.
void queue_blocking(std::move_only_function<void()> job);
inline constexpr unsigned blocking_workers = 4;
}  // namespace detail

// Runs a blocking job off the caller's thread; the future carries its result or the exception it ended with.
template <typename F>
auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
    std::packaged_task<std::invoke_result_t<F>()> task(std::forward<F>(job));
    auto future = task.get_future();
    detail::queue_blocking(std::move(task));
    return future;
}

}  // namespace fw::runtime
