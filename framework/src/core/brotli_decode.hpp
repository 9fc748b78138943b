// Brotli decompression of the embedded assets. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fw/error.hpp"

namespace fw::detail {

// An error for data that is not one complete Brotli stream, or that would grow past `limit` bytes.
result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t limit = std::size_t{256} << 20);

}  // namespace fw::detail
