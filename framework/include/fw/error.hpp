// The framework's one error type and the result alias that carries it.
// Any thread.
#pragma once

#include <expected>
#include <string>

namespace fw {

// What went wrong, for callers that act on the cause; the message says it to people.
enum class error_kind {
    failed,         // none of those below
    refused,        // the access policy does not allow it
    not_found,
    bad_arguments,
    io,
    network,
    signature,      // a signature is missing, malformed or does not verify
};

struct error {
    std::string message;
    error_kind kind = error_kind::failed;
};

template <typename T = void>
using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string message) {
    return std::unexpected<error>(error{std::move(message)});
}

inline std::unexpected<error> fail(error_kind kind, std::string message) {
    return std::unexpected<error>(error{std::move(message), kind});
}

}  // namespace fw
