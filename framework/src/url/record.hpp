// The URL record the parser fills in, before it is serialised into a fw::url.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/error.hpp"

namespace fw::url_detail {

struct record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised; empty for file URLs without a host
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;    // the segments, unless the path is opaque
    std::string opaque_path;
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// The basic URL parser of the standard, without state override or legacy encodings.
result<record> parse_record(std::string_view input, const record* base);

}  // namespace fw::url_detail
