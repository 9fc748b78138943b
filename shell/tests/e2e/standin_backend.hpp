// A stand-in for the packaged backend: a small Python server that reports how it was started.
// Any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace shell_e2e {

// Environment variables the stand-in reads besides TORNAVEL_SERVER_PORT: where to write its
// report, the body to answer GET /health with (404 without it), a file that gets one line per
// request path, and a file whose contents GET /overlay answers with in place of a plain page.
inline constexpr const char* standin_report_variable = "TORNAVEL_TEST_REPORT";
inline constexpr const char* standin_health_variable = "TORNAVEL_TEST_HEALTH";
inline constexpr const char* standin_requests_variable = "TORNAVEL_TEST_REQUESTS";
inline constexpr const char* standin_page_variable = "TORNAVEL_TEST_PAGE";

// Writes an executable at `path` that runs the stand-in. The stand-in keeps that path among its
// arguments, as a packaged backend does, and reports it as argv0. A port text that is no number
// makes it wait without listening.
void write_standin_backend(const std::filesystem::path& path);

// What the stand-in wrote when it started.
struct standin_report {
    std::string argv0;
    std::filesystem::path cwd;
    pid_t pid = -1;
    std::map<std::string, std::string> env;
};

// The report at `path`, once it is complete within `timeout`.
std::optional<standin_report> wait_for_report(const std::filesystem::path& path,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace shell_e2e
