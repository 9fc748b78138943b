/*
 * Watches each running Google Test case from a background thread and, when one runs past the
 * limit, prints its name and the backtraces of every thread, read by attaching gdb to this
 * process. The listener's start and end callbacks set the shared case name and start time under
 * one mutex and wake the watcher, which sleeps until a case begins or until the current case's
 * deadline.
 */
#include "support/hang_report.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "support/child_process.hpp"

namespace test_support {
namespace {

// gdb runs in batch mode as a child, attached to this process by pid; both of its outputs are
// printed, and when it cannot be started the catch prints a one-line note instead.
void print_stacks() {
    try {
        child_process gdb(launch_options{
            .program = "gdb",
            .args = {"-p", std::to_string(::getpid()), "-batch", "-ex", "thread apply all bt"},
        });
        if (!gdb.wait(std::chrono::seconds(60))) std::fprintf(stderr, "gdb did not finish within 60 s\n");
        std::fprintf(stderr, "%s%s", gdb.stdout_text().c_str(), gdb.stderr_text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no stacks: %s\n", e.what());
    }
}

class hang_watch : public testing::EmptyTestEventListener {
public:
    // The thread starts in the constructor, before the listener is appended.
    explicit hang_watch(std::chrono::seconds limit)
        : m_thread([this, limit](std::stop_token stop) { watch(stop, limit); }) {}

    void OnTestStart(const testing::TestInfo& test) override {
        std::lock_guard guard(m_lock);
        // The start time is kept with the name, so a new case with the same name is still told
        // apart from the old one.
        m_current = std::string(test.test_suite_name()) + "." + test.name();
        m_started = std::chrono::steady_clock::now();
        m_wake.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard guard(m_lock);
        m_current.reset();
        m_wake.notify_all();
    }

private:
    void watch(std::stop_token stop, std::chrono::seconds limit) {
        std::unique_lock lock(m_lock);
        while (!stop.stop_requested()) {
            if (!m_current) {
                // Sleeps until a case starts or a stop is requested; the loop then checks the stop
                // again.
                m_wake.wait(lock, stop, [&] { return m_current.has_value(); });
                continue;
            }
            const std::string name = *m_current;
            const auto started = m_started;
            // True when the case ended or another began before the deadline, which restarts the
            // loop; false means the limit passed or a stop was requested.
            if (m_wake.wait_until(lock, stop, started + limit, [&] { return m_current != name || m_started != started; }))
                continue;
            if (stop.stop_requested()) return;
            // The lock is released while gdb runs, so the test's own start and end callbacks do
            // not block on it.
            lock.unlock();
            std::fprintf(stderr, "%s is still running after %lld s; its threads:\n", name.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            print_stacks();
            std::fflush(stderr);
            lock.lock();
            // Once per case.
            m_wake.wait(lock, stop, [&] { return m_current != name || m_started != started; });
        }
    }

    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::optional<std::string> m_current;
    std::chrono::steady_clock::time_point m_started;
    std::jthread m_thread;  // last: stopped and joined before the rest goes
};

}  // namespace

void report_hangs(std::chrono::seconds limit) {
    // Line buffering flushes standard output at each newline.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The listener list owns what it is given.
    testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<hang_watch>(limit).release());
}

}  // namespace test_support
