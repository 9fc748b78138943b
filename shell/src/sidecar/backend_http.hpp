#pragma once

// The shell's side of the loopback HTTP/1.0 link to its backend. Every call blocks the calling
// thread, opens its own connection and closes it before returning; nothing is shared between calls.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "fw/json.hpp"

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

// A bounded retry around a probe that may give no answer yet (the backend still starting).
template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename Probe>
concept OptionalProbe = std::invocable<Probe&> && is_optional_v<std::invoke_result_t<Probe&>>;

// The first answer within `attempts` tries, pausing between tries but not after the last.
template <OptionalProbe Probe>
std::invoke_result_t<Probe&> until_answered(std::uint32_t attempts, std::chrono::nanoseconds pause, Probe&& probe) {
    for (std::uint32_t attempt = 1; attempt <= attempts; ++attempt) {
        if (auto answer = probe()) return answer;
        if (attempt < attempts) std::this_thread::sleep_for(pause);
    }
    return std::nullopt;
}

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
