// Decoding the Brotli streams that embedded assets are stored as.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/brotli_decode.hpp"

namespace {

// One stored meta-block holding `data`, then an empty last one.
std::vector<std::uint8_t> brotli_stored(std::string_view data) {
    // Lays out the three header bytes of RFC 7932: window bit 0, last-block bit 0, length-nibbles
    // code 0 for four nibbles, the length minus one in bits 4 to 19 and the uncompressed flag at
    // bit 20, so `data` must hold 1 to 65536 bytes.
    const std::uint32_t header = ((static_cast<std::uint32_t>(data.size()) - 1) << 4) | (1u << 20);
    std::vector<std::uint8_t> out;
    for (const int shift : {0, 8, 16}) out.push_back(static_cast<std::uint8_t>(header >> shift));
    for (const char c : data) out.push_back(static_cast<std::uint8_t>(c));
    // A last meta-block that is also empty: both low bits set.
    out.push_back(0x03);
    return out;
}

TEST(BrotliDecode, DecodesCompleteStreamsAndRefusesDamagedOnes) {
    const std::string text(40000, 'x');
    const auto stream = brotli_stored(text);
    auto decoded = fw::detail::brotli_decompress(stream);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);

    // Dropping 100 of the 40000 stored bytes leaves a stream that ends inside the data.
    const std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 100);
    EXPECT_FALSE(fw::detail::brotli_decompress(cut).has_value());
    auto trailing = stream;
    trailing.push_back(0);
    EXPECT_FALSE(fw::detail::brotli_decompress(trailing).has_value());
    EXPECT_FALSE(fw::detail::brotli_decompress({}).has_value());
    // The second argument caps the decoded size: one byte under the 40000 is refused, and exactly
    // 40000 passes.
    EXPECT_FALSE(fw::detail::brotli_decompress(stream, text.size() - 1).has_value());
    EXPECT_TRUE(fw::detail::brotli_decompress(stream, text.size()).has_value());
}

}  // namespace
