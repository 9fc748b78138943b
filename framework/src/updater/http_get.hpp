#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/error.hpp"
#include "fw/package_bytes.hpp"

namespace fw::updater_detail {

struct http_request {
    std::string url;  // https only
    std::optional<std::filesystem::path> root_certificate;
    std::optional<std::size_t> max_bytes;
    std::optional<std::chrono::seconds> total_timeout;
};

struct http_response {
    long status = 0;
    package_bytes body;
};

using body_callback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// One blocking GET. A response outside 2xx is an error ("HTTP 404 from <url>"), and its body is
// never passed to `on_chunk`. An exception thrown by `on_chunk` ends the transfer and comes out here.
result<http_response> http_get(const http_request& request, const body_callback& on_chunk = {});

// A Content-Length value: an unsigned decimal number, optionally surrounded by spaces or tabs.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace fw::updater_detail
