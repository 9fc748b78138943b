#pragma once

// The shell's side of the loopback HTTP/1.0 link to its backend. Every call blocks the calling
// thread, opens its own connection and closes it before returning; nothing is shared between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/json.hpp"
#include "src/sidecar/until_answered.hpp"

namespace tornavel {

inline constexpr std::string_view DEFAULT_BACKEND_PORT = "8420";

// TORNAVEL_OVERLAY_PORT unchanged (even when empty), or "8420" when unset or not UTF-8.
// Read afresh at every call and never converted to a number here.
std::string backend_port();

// True when a TCP connection to the backend was made within 300 ms; nothing is sent.
bool backend_up();

// The port is expected to close: at most 25 probes, 200 ms after each that still connects.
void until_backend_down();

// The port is expected to open: at most 50 probes, 200 ms after each that fails.
void until_backend_up();

// The most a reply may hold, head included. The backend's replies are a few hundred bytes (its page
// goes to the web view, not through here); anything longer is refused rather than held in memory.
inline constexpr std::size_t MAX_BACKEND_REPLY_BYTES = std::size_t{4} * 1024 * 1024;

struct BackendReply {
    std::uint16_t status = 0;
    std::string body;
};

// One request and its reply on a fresh connection. `path` comes without its leading "/";
// a body is sent as JSON. Nothing when the backend cannot be reached, a step times out, the whole
// exchange outlasts its deadline of a few seconds, or the reply is not UTF-8, too long or not HTTP.
std::optional<BackendReply> local_http(std::string_view method, std::string_view path,
                                       std::optional<std::string_view> body = std::nullopt);

// The status (second token of the head) and every byte after the first blank line; nothing for
// text that is not UTF-8.
std::optional<BackendReply> parse_http_response(std::string_view raw);

struct RunningBuild {
    std::string edition;  // "full" when the backend names none
    std::optional<std::string> version;
};

// The build reported by a backend already answering on the port.
std::optional<RunningBuild> running_build();

// The backend's settings: any JSON value from a 200 reply.
std::optional<fw::json> backend_settings();

// Stores one boolean setting; true only when the backend answered with status 200.
bool save_backend_setting(std::string_view key, bool value);

}  // namespace tornavel
