/*
 * Runs detached tasks on their own threads and blocking jobs on a shared pool of workers.
 * queue_blocking creates the current pool on first use. It starts a worker only when queued jobs
 * are at least as many as idle workers, up to blocking_workers. Workers take jobs in order until
 * the pool stops and its queue is empty. stop_blocking_pool unhooks the current pool, so later
 * jobs start a fresh one, and waits up to a bound for the old workers to end.
 */
#include "fw/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/blocking_pool.hpp"
#include "core/guarded_call.hpp"

namespace fw {
namespace {

using job = std::move_only_function<void()>;

struct pool_state {
    std::mutex lock;
    std::condition_variable work;   // a job was queued, or the pool stops
    std::condition_variable ended;  // a worker ended
    std::deque<job> queue;
    std::vector<std::thread> workers;
    // alive counts workers started and not yet ended; idle counts those waiting on work. Both
    // change only under lock.
    unsigned alive = 0;
    unsigned idle = 0;
    bool stopping = false;
};

// The pool that takes new jobs; replaced by a fresh one once stopped.
std::mutex g_current_lock;
std::shared_ptr<pool_state> g_current;

void work(const std::shared_ptr<pool_state>& pool) {
    std::unique_lock lock(pool->lock);
    for (;;) {
        if (!pool->queue.empty()) {
            job next = std::move(pool->queue.front());
            pool->queue.pop_front();
            lock.unlock();
            detail::guarded_call("blocking job", next);
            // The job is destroyed before the lock is retaken. A destructor that queues another
            // job would otherwise block on this same lock.
            next = nullptr;
            lock.lock();
            continue;
        }
        // Stopping is checked only once the queue is empty, so jobs queued before the stop still
        // run.
        if (pool->stopping) break;
        ++pool->idle;
        pool->work.wait(lock);
        --pool->idle;
    }
    --pool->alive;
    pool->ended.notify_all();
}

}  // namespace

namespace runtime {

void spawn(std::move_only_function<void()> task) {
    std::thread([task = std::move(task)]() mutable { fw::detail::guarded_call("detached task", task); }).detach();
}

void detail::queue_blocking(std::move_only_function<void()> job) {
    std::lock_guard current(g_current_lock);
    if (!g_current) g_current = std::make_shared<pool_state>();
    auto& pool = *g_current;
    {
        std::lock_guard guard(pool.lock);
        // Example: with two idle workers and two queued jobs, 2 >= 2 starts a third worker for the
        // job being added.
        if (pool.queue.size() >= pool.idle && pool.alive < blocking_workers) {
            // Each worker holds its own reference, so the pool state outlives its removal from
            // g_current.
            pool.workers.emplace_back([keep = g_current] { work(keep); });
            ++pool.alive;
        }
        pool.queue.push_back(std::move(job));
    }
    pool.work.notify_one();
}

}  // namespace runtime

namespace detail {

void stop_blocking_pool(std::chrono::milliseconds bound) {
    std::shared_ptr<pool_state> pool;
    {
        std::lock_guard current(g_current_lock);
        pool = std::exchange(g_current, nullptr);
    }
    if (!pool) return;
    std::vector<std::thread> workers;
    bool all_ended = false;
    {
        std::unique_lock lock(pool->lock);
        pool->stopping = true;
        pool->work.notify_all();
        all_ended = pool->ended.wait_for(lock, bound, [&] { return pool->alive == 0; });
        workers = std::move(pool->workers);
    }
    // Workers not done within the bound are detached rather than joined, so stopping never waits
    // longer than that. They keep the state alive through their references.
    for (auto& worker : workers) {
        if (all_ended)
            worker.join();
        else
            worker.detach();
    }
}

}  // namespace detail
}  // namespace fw
