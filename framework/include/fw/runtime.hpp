// The asynchronous run time: detached tasks and a pool for blocking jobs.
// Any thread.
#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace fw::runtime {

// Starts `task` on a worker of its own; nobody waits for it and it ends with the process at the latest.
inline void spawn(std::move_only_function<void()> task) {
    std::thread([task = std::move(task)]() mutable { task(); }).detach();
}

// Runs a blocking job off the caller's thread; the future carries its result or the exception it ended with.
template <typename F>
auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
    return std::async(std::launch::async, std::forward<F>(job));
}

}  // namespace fw::runtime
