// Argument reading: every refusal names the argument; pages' whole doubles count as integers;
// tagged sizes and positions keep to the X protocol's range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ipc/command_args.hpp"

namespace {

using namespace fw::detail::commands;
using fw::json;

// The arguments to read and the resource id expected, or refusal.
struct rid_case {
    const char* name;
    json args;
    std::optional<resource_id> expected;  // none: refused
};

class RidArg : public testing::TestWithParam<rid_case> {};

// On refusal, the error must quote "rid" and have the bad_arguments kind.
TEST_P(RidArg, AcceptsWholeNumbersFromOneUpTo32Bits) {
    const auto& c = GetParam();
    auto rid = rid_arg(c.args);
    if (c.expected) {
        ASSERT_TRUE(rid.has_value()) << rid.error().message;
        EXPECT_EQ(*rid, *c.expected);
    } else {
        ASSERT_FALSE(rid.has_value());
        EXPECT_NE(rid.error().message.find("\"rid\""), std::string::npos) << rid.error().message;
        EXPECT_EQ(rid.error().kind, fw::error_kind::bad_arguments);
    }
}

// 4294967295 is 2^32-1, the largest accepted, and 4294967296 is one past it. Zero, negatives,
// fractions, text, null, a missing member and args that are not an object are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RidArg,
    testing::Values(rid_case{"One", {{"rid", 1}}, 1u}, rid_case{"WholeDouble", {{"rid", 7.0}}, 7u},
                    rid_case{"Largest", {{"rid", 4294967295u}}, 4294967295u},
                    rid_case{"Zero", {{"rid", 0}}, std::nullopt}, rid_case{"Negative", {{"rid", -3}}, std::nullopt},
                    rid_case{"Fraction", {{"rid", 1.5}}, std::nullopt},
                    rid_case{"TooLarge", {{"rid", 4294967296ull}}, std::nullopt},
                    rid_case{"Text", {{"rid", "1"}}, std::nullopt}, rid_case{"Missing", json::object(), std::nullopt},
                    rid_case{"Null", {{"rid", nullptr}}, std::nullopt},
                    rid_case{"ArgsNotAnObject", json::array({1}), std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Wrong types and missing members give fixed messages naming the member. Lists with a non-string
// element and non-numeric numbers are refused too.
TEST(CommandArgs, MissingAndMistypedMembersAreNamed) {
    const json args{{"flag", "yes"}, {"name", 3}, {"list", {"a", 2}}, {"n", "x"}};
    EXPECT_EQ(bool_arg(args, "flag").error().message, "argument \"flag\" must be true or false");
    EXPECT_EQ(string_arg(args, "name").error().message, "argument \"name\" must be a string");
    EXPECT_EQ(string_arg(args, "other").error().message, "missing argument \"other\"");
    EXPECT_FALSE(string_list_arg(args, "list").has_value());
    EXPECT_FALSE(number_arg(args, "n").has_value());
    // Optional members: absent and null are "not given", anything else must have the right type.
    EXPECT_EQ(optional_string_arg(json{{"x", nullptr}}, "x").value(), std::nullopt);
    EXPECT_EQ(optional_bool_arg(json::object(), "x").value(), std::nullopt);
    EXPECT_FALSE(optional_bool_arg(json{{"x", 1}}, "x").has_value());
    // An optional id that is present reads as a filled optional.
    EXPECT_EQ(optional_rid_arg(json{{"icon", 4}}, "icon").value(), std::optional<resource_id>(4));
}

// Bounds are inclusive, so 5 and 5.0 pass in [0, 5]. The largest uint64 and a boolean are refused
// like any out-of-range value.
TEST(CommandArgs, IntegersKeepToTheirRange) {
    EXPECT_EQ(integer_arg(json{{"p", 3}}, "p", 0, 5).value(), 3);
    EXPECT_EQ(integer_arg(json{{"p", 5.0}}, "p", 0, 5).value(), 5);
    EXPECT_EQ(integer_arg(json{{"p", 6}}, "p", 0, 5).error().message, "argument \"p\" must be an integer from 0 to 5");
    EXPECT_FALSE(integer_arg(json{{"p", -1}}, "p", 0, 5).has_value());
    EXPECT_FALSE(integer_arg(json{{"p", 18446744073709551615ull}}, "p", 0, 5).has_value());
    EXPECT_FALSE(integer_arg(json{{"p", true}}, "p", 0, 5).has_value());
}

// Doubles near the ends of the 64-bit range, where a bound converted to double is no longer the
// bound (INT64_MAX becomes 2^63) and a cast of an out-of-range double is undefined.
TEST(CommandArgs, WholeDoublesAtTheEndsOfThe64BitRange) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    struct edge_case {
        double number;
        std::int64_t min, max;
        std::optional<std::int64_t> expected;  // none: refused
    };
    // Above 2^53, doubles are 2 apart, so 2^53+2 is exact. It must be refused for max 2^53+1 and
    // accepted for 2^53+2, which shows the bounds are compared without rounding. -0.0 reads as 0.
    const std::vector<edge_case> cases{
        {0x1p63, lowest, highest, std::nullopt},
        {0x1p64, lowest, highest, std::nullopt},
        {-0x1p63, lowest, highest, lowest},
        {-0x1p63, lowest + 1, highest, std::nullopt},
        {-0x1p64, lowest, highest, std::nullopt},
        {0x1p63 - 1024, lowest, highest, highest - 1023},  // the largest double below 2^63
        {0x1p63 - 1024, lowest, highest - 1024, std::nullopt},
        {0x1p53 + 2, 0, (std::int64_t{1} << 53) + 1, std::nullopt},
        {0x1p53 + 2, 0, (std::int64_t{1} << 53) + 2, (std::int64_t{1} << 53) + 2},
        {1e300, lowest, highest, std::nullopt},
        {std::numeric_limits<double>::infinity(), lowest, highest, std::nullopt},
        {-0.0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " in [" << c.min << ", " << c.max << "]");
        // Each double goes in as a JSON number under "p".
        const auto got = integer_arg(json{{"p", c.number}}, "p", c.min, c.max);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_FALSE(got.has_value()) << *got;
        }
    }
}

// Elements must be whole numbers 0 to 255, and whole doubles pass. A string, a fraction, text
// elements, or more elements than the cap (three items against a cap of 2) are refused, and each
// error quotes "b".
TEST(CommandArgs, ByteListsAreWholeNumbersUpTo255AndBounded) {
    EXPECT_EQ(byte_list_arg(json{{"b", {0, 255, 7.0}}}, "b", 10).value(), (std::vector<std::uint8_t>{0, 255, 7}));
    EXPECT_EQ(byte_list_arg(json{{"b", json::array()}}, "b", 10).value(), std::vector<std::uint8_t>{});
    for (const json& bad : {json{{"b", {256}}}, json{{"b", {-1}}}, json{{"b", {1.5}}}, json{{"b", {"1"}}},
                            json{{"b", "AAEC"}}, json{{"b", {1, 2, 3}}}}) {
        auto bytes = byte_list_arg(bad, "b", 2);
        ASSERT_FALSE(bytes.has_value()) << bad.dump();
        EXPECT_NE(bytes.error().message.find("\"b\""), std::string::npos);
    }
}

// A separate type from the window test's shape_case; each lives in its own file's anonymous
// namespace.
struct shape_case {
    const char* name;
    json value;
    const char* error;  // nullptr: accepted
};

class SizeArg : public testing::TestWithParam<shape_case> {};

// Only refusals are compared by message, and the messages name nested members by dotted path such
// as value.width.
TEST_P(SizeArg, TakesATaggedSizeWithinTheXRange) {
    const auto& c = GetParam();
    auto size = size_arg(json{{"value", c.value}}, "value");
    if (!c.error) {
        ASSERT_TRUE(size.has_value()) << size.error().message;
        return;
    }
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error().message, c.error);
}

// Sizes need a "Logical" or "Physical" tag with exact case and each side from 1 to 32767. Logical
// sides may be fractional, so 90.5 passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeArg,
    testing::Values(
        shape_case{"Logical", {{"type", "Logical"}, {"width", 120}, {"height", 90.5}}, nullptr},
        shape_case{"Physical", {{"type", "Physical"}, {"width", 1}, {"height", 32767}}, nullptr},
        shape_case{"NoType", {{"width", 1}, {"height", 1}}, "missing argument \"value.type\""},
        shape_case{"OtherType", {{"type", "logical"}, {"width", 1}, {"height", 1}},
                   "argument \"value.type\" must be \"Logical\" or \"Physical\""},
        shape_case{"Zero", {{"type", "Logical"}, {"width", 0}, {"height", 1}},
                   "argument \"value.width\" must be from 1 to 32767"},
        shape_case{"Huge", {{"type", "Logical"}, {"width", 1}, {"height", 40000}},
                   "argument \"value.height\" must be from 1 to 32767"},
        shape_case{"NotANumber", {{"type", "Logical"}, {"width", "1"}, {"height", 1}},
                   "argument \"value.width\" must be a number"},
        shape_case{"NotAnObject", json::array({1, 2}),
                   "argument \"value\" must be a size: {\"type\": \"Logical\" | \"Physical\", \"width\", \"height\"}"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Positions run from -32768 and -32769 is refused. to_logical divides a physical value by the
// scale (10 at scale 2 gives 5) and leaves logical values unchanged.
TEST(CommandArgs, PositionsMayBeNegativeAndConvertByTheScale) {
    auto position = position_arg(json{{"at", {{"type", "Physical"}, {"x", -32768}, {"y", 10}}}}, "at");
    ASSERT_TRUE(position.has_value()) << position.error().message;
    EXPECT_EQ(position->unit, pixel_unit::physical);
    EXPECT_DOUBLE_EQ(to_logical(position->y, position->unit, 2), 5);
    EXPECT_DOUBLE_EQ(to_logical(10, pixel_unit::logical, 2), 10);
    EXPECT_FALSE(position_arg(json{{"at", {{"type", "Logical"}, {"x", -32769}, {"y", 0}}}}, "at").has_value());
    EXPECT_EQ(position_arg(json{{"at", {{"type", "Logical"}, {"x", 0}}}}, "at").error().message,
              "missing argument \"at.y\"");
}

}  // namespace
