// The framework's one error type and the result alias that carries it.
// Any thread.
#pragma once

#include <expected>
#include <string>

namespace fw {

struct error {
    std::string message;
};

template <typename T = void>
using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string message) {
    return std::unexpected<error>(error{std::move(message)});
}

}  // namespace fw
