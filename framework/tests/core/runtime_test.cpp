// The blocking-job pool: results and exceptions reach the caller, and only a few jobs run at once
// while the others wait their turn.
#include "fw/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;

TEST(BlockingJobs, CarryTheirResultOrTheirException) {
    auto answer = fw::runtime::spawn_blocking([] { return std::string("done"); });
    auto thrown = fw::runtime::spawn_blocking([]() -> int { throw std::runtime_error("job broke"); });
    // The caller's thread id is captured by value so the job can show that it runs on some other
    // thread.
    auto off_thread = fw::runtime::spawn_blocking([caller = std::this_thread::get_id()] {
        return std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(answer.get(), "done");
    EXPECT_THROW(thrown.get(), std::runtime_error);
    EXPECT_TRUE(off_thread.get());
}

TEST(BlockingJobs, AFewRunAtOnceAndTheRestWaitTheirTurn) {
    // Three times the worker count, so at least two thirds of the jobs must queue.
    constexpr unsigned jobs = 3 * fw::runtime::detail::blocking_workers;
    std::mutex lock;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<unsigned> running{0};
    // The highest number of jobs seen running at once.
    std::atomic<unsigned> most{0};

    std::vector<std::future<void>> futures;
    for (unsigned i = 0; i < jobs; ++i)
        futures.push_back(fw::runtime::spawn_blocking([&] {
            const unsigned now = ++running;
            // Raises `most` to `now` only if it is larger; a failed exchange reloads `seen`, and
            // the loop ends once `seen` is at least `now`.
            for (unsigned seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::unique_lock guard(lock);
            // Every job blocks here until released; the 30 s cap keeps a broken run from hanging
            // for ever.
            released_cv.wait_for(guard, 30s, [&] { return released; });
            --running;
        }));

    ASSERT_TRUE(test_support::wait_until([&] { return running.load() == fw::runtime::detail::blocking_workers; }, 20s));
    // Long enough for a worker beyond the limit to have started a job.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(running.load(), fw::runtime::detail::blocking_workers);
    {
        std::lock_guard guard(lock);
        // Set under the lock, so a job between its check and its wait cannot miss the notify.
        released = true;
    }
    released_cv.notify_all();
    for (auto& f : futures) EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
    // The high-water mark shows the limit held for the whole run, not only at the sampled moment.
    EXPECT_EQ(most.load(), fw::runtime::detail::blocking_workers);
}

}  // namespace
