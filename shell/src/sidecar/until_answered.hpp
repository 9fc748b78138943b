#pragma once

// A bounded retry around a probe that may give no answer yet. Blocks the calling thread.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tornavel {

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

}  // namespace tornavel
