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
    std::string path;                 // serialised: each segment after a "/", unless the path is opaque
    std::string opaque_path;
    bool has_opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// What the parser reads of a base URL: views into the base's serialised form, so that a base is
// not taken apart into strings of its own for every parse against it.
struct base_record {
    std::string_view scheme;
    std::string_view username;
    std::string_view password;
    std::optional<std::string_view> host;
    std::optional<std::uint16_t> port;
    std::string_view path;  // serialised: each segment after a "/", or the opaque path
    bool has_opaque_path = false;
    std::optional<std::string_view> query;

    bool has_path_segments() const { return !has_opaque_path && !path.empty(); }
    std::string_view first_path_segment() const;
};

// The basic URL parser of the standard, without state override or legacy encodings.
result<record> parse_record(std::string_view input, const base_record* base);

}  // namespace fw::url_detail
