// The one way onto the main thread, where every GTK and WebKit object lives.
// post() and invoke() may be called from any thread; on_main_thread() tells which one you are on.
#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace fw::main_thread {

// Queues `job` on the main loop; it runs after the jobs posted before it.
void post(std::move_only_function<void()> job);

bool on_main_thread();

// Runs `job` on the main thread and waits for its result. On the main thread it runs inline.
// Never call this from a worker while the main thread waits for that worker.
template <typename F>
auto invoke(F&& job) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_main_thread()) return std::forward<F>(job)();
    std::packaged_task<R()> task(std::forward<F>(job));
    auto done = task.get_future();
    post([task = std::move(task)]() mutable { task(); });
    return done.get();
}

}  // namespace fw::main_thread
