// A stand-in backend for the update tests: a small Python server that answers the settings read
// and write, serves an overlay page that passes every "tn-app-update" event back to it, and
// records every request. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.hpp"

namespace shell_e2e {

struct update_backend_options {
    // The body of a 200 reply to GET /api/settings; 404 without one.
    std::optional<std::string> settings;
    // The status that POST /api/settings answers with.
    int save_status = 200;
};

// The files the stand-in writes: one JSON line per request ({"method", "path", "body"}) and, once
// it listens, its process id.
struct update_backend_files {
    std::filesystem::path requests;
    std::filesystem::path pid;
};

// Writes the stand-in as the executable Python script `program`.
void write_update_backend(const std::filesystem::path& program);

// The variables that tell the stand-in, started with `env`, what to answer and where to record.
void configure_update_backend(test_support::environment& env, const update_backend_options& options,
                              const update_backend_files& files);

struct recorded_request {
    std::string method;
    std::string path;
    std::string body;
};

std::vector<recorded_request> recorded_requests(const std::filesystem::path& requests_file);

// The payloads of the events the overlay page got, as the page received their text, in the order
// it got them.
std::vector<std::string> seen_events(const std::filesystem::path& requests_file);

}  // namespace shell_e2e
