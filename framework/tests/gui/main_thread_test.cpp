// The one way onto the main thread: order, thread and never inline.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"

namespace {

using namespace std::chrono_literals;

// Exit is posted after all 500 closures, so if posts run in the order they were made, order holds
// every index before run() returns and can be read after join without a lock.
TEST(MainThread, PostsFromAWorkerRunOnTheMainThreadInOrder) {
    gui::isolated_session session;
    constexpr int count = 500;
    std::vector<int> order;
    bool all_on_main = true;
    std::thread worker;
    std::optional<gui::watchdog> timeout_guard;
    auto status = fw::app_builder()
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          timeout_guard.emplace(app);
                          // setup runs on the main thread, so a true here shows that
                          // on_main_thread gives a real baseline for the worker's false below.
                          EXPECT_TRUE(fw::main_thread::on_main_thread());
                          worker = std::thread([&, app] {
                              EXPECT_FALSE(fw::main_thread::on_main_thread());
                              for (int i = 0; i < count; ++i)
                                  fw::main_thread::post([&, i] {
                                      // Folding every run into one flag with && means a single
                                      // closure run off the main thread leaves it false for good.
                                      all_on_main = all_on_main && fw::main_thread::on_main_thread();
                                      order.push_back(i);
                                  });
                              fw::main_thread::post([app] { app.exit(0); });
                          });
                          return {};
                      })
                      .run(gui::harness_context());
    // The worker's last step is posting exit, so it has finished or is about to; joining is still
    // required because destroying a joinable std::thread calls std::terminate.
    worker.join();
    ASSERT_TRUE(status.has_value()) << status.error().message;
    ASSERT_EQ(order.size(), std::size_t{count});
    // ASSERT stops at the first misplaced index, so a reordering such as order[3] == 4 is reported
    // once instead of cascading.
    for (int i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
    EXPECT_TRUE(all_on_main);
}

// Posts from the main thread and from a worker keep the order in which they were made: the main
// thread's own post is queued like any other, never run in place.
TEST(MainThread, PostsFromBothSidesKeepTheirOrderAndNeverRunInline) {
    gui::isolated_session session;
    std::vector<std::string> order;
    bool ran_inline = false;
    int answer = 0;
    std::thread worker;
    std::optional<gui::watchdog> timeout_guard;
    auto status = fw::app_builder()
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          timeout_guard.emplace(app);
                          // setup holds the main thread here, so a post that ran in place would
                          // already have pushed "main 1" by the next line.
                          fw::main_thread::post([&] { order.push_back("main 1"); });
                          ran_inline = !order.empty();
                          // Setup waits on this promise until the worker's post is queued, which
                          // puts "worker" strictly between the two main-thread posts: "main 1",
                          // "worker", "main 2".
                          std::promise<void> posted;
                          worker = std::thread([&, app] {
                              fw::main_thread::post([&] { order.push_back("worker"); });
                              posted.set_value();
                              // invoke waits for the main thread, which is free again by now.
                              answer = fw::main_thread::invoke([&] {
                                  return fw::main_thread::on_main_thread() ? 42 : -1;
                              });
                              fw::main_thread::post([app] { app.exit(0); });
                          });
                          // Setup waits only for the post, not for the worker's invoke, because
                          // invoke cannot finish while this thread is still busy in setup.
                          posted.get_future().wait();
                          fw::main_thread::post([&] { order.push_back("main 2"); });
                          // On the main thread invoke runs at once.
                          EXPECT_EQ(fw::main_thread::invoke([] { return 7; }), 7);
                          return {};
                      })
                      .run(gui::harness_context());
    worker.join();
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_FALSE(ran_inline);
    // The order follows from the queue alone: "main 1" was queued first, the promise puts "worker"
    // before "main 2", and none of them ran inline.
    EXPECT_EQ(order, (std::vector<std::string>{"main 1", "worker", "main 2"}));
    // 42 shows that invoke's closure ran on the main thread; -1 would mean it ran on the calling
    // worker.
    EXPECT_EQ(answer, 42);
}

}  // namespace
