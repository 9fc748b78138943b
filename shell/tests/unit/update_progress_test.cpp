/*
 * Checks that DownloadProgress reports each whole download percentage at most once as chunks
 * arrive. shown feeds chunks to one fresh tracker and keeps only the percentages that count
 * returns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "src/updates/update_install.hpp"

namespace tornavel {
namespace {

using percents = std::vector<std::uint64_t>;

// The percentages one download shows, chunk by chunk.
percents shown(const std::vector<std::uint64_t>& chunks, std::optional<std::uint64_t> total) {
    DownloadProgress progress;
    percents out;
    for (const auto chunk : chunks)
        if (auto percent = progress.count(chunk, total)) out.push_back(*percent);
    return out;
}

percents from_to(std::uint64_t first, std::uint64_t last) {
    percents out;
    // Inclusive at both ends, so from_to(0, 100) gives 101 values.
    for (auto p = first; p <= last; ++p) out.push_back(p);
    return out;
}

TEST(DownloadProgress, ShowsEachWholePercentageOnce) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> chunks;
        std::optional<std::uint64_t> total;
        percents expected;
    };
    // A missing or zero total shows nothing; an empty first chunk still shows 0; 1800 bytes of
    // 1000 stop at 100; in the 5, 4, 1 row, 9 bytes is still 0% and shows nothing, while 10 bytes
    // is 1%; and 3 GiB of 4 GiB shows 75 with byte counts beyond 32 bits.
    const Case cases[] = {
        {"ten chunks of 100 bytes", std::vector<std::uint64_t>(10, 100), 1000, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"one-byte chunks", std::vector<std::uint64_t>(1000, 1), 1000, from_to(0, 100)},
        {"no total", std::vector<std::uint64_t>(10, 100), std::nullopt, {}},
        {"a total of 0", std::vector<std::uint64_t>(10, 100), 0, {}},
        {"an empty first chunk", {0, 500}, 1000, {0, 50}},
        {"more bytes than the total", {600, 600, 600, 1}, 1000, {60, 100}},
        {"a chunk that changes nothing", {5, 4, 1}, 1000, {0, 1}},
        // Beyond 32 bits: 3 GiB of 4 GiB.
        {"a large download", {std::uint64_t{3} << 30, std::uint64_t{1} << 30}, std::uint64_t{4} << 30, {75, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.chunks, c.total), c.expected) << c.name;
}

}  // namespace
}  // namespace tornavel
