// Decimal numbers as ports, pids, status codes and lengths are written: the whole text, or nothing.
#include "fw/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using fw::decimal_sign;
using fw::parse_decimal;

// Plus mode accepts one leading '+' and leading zeros; any other sign, any space, a hex prefix or
// a non-ASCII digit makes the whole text fail.
TEST(Decimal, SixteenBitsWithAnOptionalPlus) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> expected;
    };
    const std::vector<Case> cases = {
        {"0", 0},        {"8420", 8420},   {"+8420", 8420}, {"0008420", 8420}, {"65535", 65535},
        {"65536", {}},   {"99999999999", {}}, {"", {}},     {"+", {}},         {"-1", {}},
        {"-0", {}},      {"++1", {}},      {"+-1", {}},     {" 1", {}},        {"1 ", {}},
        {"1a", {}},      {"0x10", {}},     {"\xd9\xa1", {}},  // ARABIC-INDIC DIGIT ONE is no digit here
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_decimal<std::uint16_t>(c.text, decimal_sign::plus), c.expected) << '"' << c.text << '"';
}

// Both ends of the 32-bit range parse and one step beyond either end fails; a minus alone, or a
// minus before a plus, gives nothing.
TEST(Decimal, SignedRangeEndsExactlyAtItsLimits) {
    EXPECT_EQ(parse_decimal<std::int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_decimal<std::int32_t>("2147483647"), INT32_MAX);
    EXPECT_EQ(parse_decimal<std::int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(parse_decimal<std::int32_t>("-2147483649"), std::nullopt);
    EXPECT_EQ(parse_decimal<std::int32_t>("+5", decimal_sign::plus), 5);
    EXPECT_EQ(parse_decimal<std::int32_t>("-"), std::nullopt);
    EXPECT_EQ(parse_decimal<std::int32_t>("-+5", decimal_sign::plus), std::nullopt);
}

TEST(Decimal, PlusOnlyWhenAllowed) {
    // Without decimal_sign::plus, a leading '+' is refused even for an unsigned type.
    EXPECT_EQ(parse_decimal<std::uint64_t>("+1"), std::nullopt);
    // The unsigned 64-bit maximum parses, and one more overflows to nullopt rather than wrapping.
    EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
