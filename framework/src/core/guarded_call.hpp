// Runs callbacks where an exception has nowhere to go: C callbacks from GLib and GTK, thread entries.
// Any thread.
#pragma once

#include <cstdio>
#include <exception>
#include <utility>

namespace fw::detail {

// One line on standard error: where the exception escaped and what it said.
inline void report_escaped_exception(const char* where, const char* what) noexcept {
    std::fprintf(stderr, "uncaught exception in %s: %s\n", where, what);
    std::fflush(stderr);
}

// Calls `callback`; an exception it throws is reported as coming from `where` and goes no further.
// Gives whether the callback returned normally.
template <typename F>
bool guarded_call(const char* where, F&& callback) noexcept {
    try {
        std::forward<F>(callback)();
        return true;
    } catch (const std::exception& e) {
        report_escaped_exception(where, e.what());
    } catch (...) {
        report_escaped_exception(where, "an exception of unknown type");
    }
    return false;
}

}  // namespace fw::detail
