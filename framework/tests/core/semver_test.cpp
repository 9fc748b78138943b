/*
 * Tests fw::semver. parse turns text into major, minor and patch numbers plus dot-separated
 * pre-release and build identifiers, or into an error with a message, and to_string prints a value
 * back. compare_precedence orders two values by semantic-versioning precedence, which ignores
 * build metadata, while == compares every field. The parsed helper lets tables of valid versions
 * feed the comparison tests and reports a parse failure without stopping the test.
 */
#include "fw/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fw::semver;

fw::semver parsed(std::string_view text) {
    auto v = semver::parse(text);
    // A parse failure is recorded and a default 0.0.0 is returned, so one bad entry does not end
    // the loop.
    if (!v) ADD_FAILURE() << text << ": " << v.error().message;
    return v.value_or(semver{});
}

TEST(Semver, ParsesTheGrammar) {
    struct Case {
        std::string text;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre, build;
    };
    // Numbers reach the full 64-bit range. All-digit pre-release identifiers may exceed it, since
    // they are kept as text. "00a" passes because an identifier with a letter may have leading
    // zeros.
    const std::vector<Case> cases = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"0.5.4", 0, 5, 4, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
        {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0a.00a", 1, 0, 0, {"0a", "00a"}, {}},
        {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
        {"1.2.3-99999999999999999999999", 1, 2, 3, {"99999999999999999999999"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = semver::parse(c.text);
        ASSERT_TRUE(v) << v.error().message;
        EXPECT_EQ(v->major, c.major);
        EXPECT_EQ(v->minor, c.minor);
        EXPECT_EQ(v->patch, c.patch);
        EXPECT_EQ(v->pre_release, c.pre);
        EXPECT_EQ(v->build, c.build);
        // to_string must give back the exact input, so parsing loses nothing.
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(Semver, RefusesWhatTheGrammarDoesNot) {
    // Refused for leading zeros in a number or numeric pre-release identifier, empty identifiers,
    // characters other than letters, digits and hyphen, surrounding text or whitespace, and
    // numbers above the 64-bit maximum.
    const std::vector<std::string> refused = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "v1.2.3",
        "V1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "00.0.0",
        "-1.2.3",
        "+1.2.3",
        "1.+2.3",
        "1..3",
        ".1.2.3",
        "1.2.3.",
        "18446744073709551616.0.0",
        "1.99999999999999999999.0",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-+build",
        "1.2.3-alpha..1",
        "1.2.3-alpha.",
        "1.2.3-.alpha",
        "1.2.3-01",
        "1.2.3-alpha.01",
        "1.2.3+build..1",
        "1.2.3+build.",
        "1.2.3-alpha_beta",
        "1.2.3-alpha+beta+gamma",
        "1.2.3-\xc3\xa9",
        "1.2.3+\xc3\xa9",
        "1.2.a",
        "1.2.3\n",
        std::string("1.2.3\0", 6),
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        auto v = semver::parse(text);
        // The message is streamed only when the check fails, that is when v holds a value, so v->
        // is never reached on an error.
        EXPECT_FALSE(v) << "parsed as " << v->to_string();
        if (!v) {
            // Every refusal must carry a non-empty message.
            EXPECT_FALSE(v.error().message.empty());
        }
    }
}

TEST(Semver, PrecedenceFollowsTheOrderOfPreReleases) {
    const std::vector<std::string> ascending = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1-0", "1.0.1", "1.1.0", "2.0.0",
        "2.1.0", "2.1.1", "10.0.0",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
            // Every ordered pair is compared and the expected answer is the order of the indices,
            // so the list must be strictly ascending with no two entries equal.
            EXPECT_EQ(compare_precedence(parsed(ascending[i]), parsed(ascending[j])), i <=> j);
        }
    }
}

TEST(Semver, PrecedenceDetails) {
    struct Case {
        std::string lower, higher;
    };
    // The 20- and 21-digit identifiers exceed 64 bits, yet still compare as numbers.
    const std::vector<Case> cases = {
        {"1.0.0-2", "1.0.0-10"},                    // numeric identifiers compare as numbers
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
        {"1.0.0-999", "1.0.0-a"},                   // numeric below alphanumeric
        {"1.0.0-1", "1.0.0--"},
        {"1.0.0-B", "1.0.0-a"},                     // ASCII order
        {"1.0.0-alpha.9", "1.0.0-alpha.a"},
        {"1.0.0-a.b", "1.0.0-a.b.0"},               // more identifiers rank higher
        {"1.9.0", "1.10.0"},
        {"18446744073709551614.0.0", "18446744073709551615.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower + " < " + c.higher);
        EXPECT_EQ(compare_precedence(parsed(c.lower), parsed(c.higher)), std::strong_ordering::less);
        EXPECT_EQ(compare_precedence(parsed(c.higher), parsed(c.lower)), std::strong_ordering::greater);
    }
}

TEST(Semver, BuildMetadataTakesNoPartInPrecedence) {
    EXPECT_EQ(compare_precedence(parsed("1.0.0+a"), parsed("1.0.0+b")), std::strong_ordering::equal);
    EXPECT_EQ(compare_precedence(parsed("1.0.0-rc.1+build.1"), parsed("1.0.0-rc.1")), std::strong_ordering::equal);
    // Build metadata is skipped on both sides, so a pre-release stays below its release whatever
    // follows the plus.
    EXPECT_EQ(compare_precedence(parsed("1.0.0-rc.1+zzz"), parsed("1.0.0+aaa")), std::strong_ordering::less);
    // Equality is of the whole value, metadata included.
    EXPECT_NE(parsed("1.0.0+a"), parsed("1.0.0+b"));
    EXPECT_EQ(parsed("1.0.0-x+a"), parsed("1.0.0-x+a"));
}

TEST(Semver, DisplayFormOfBuiltValues) {
    semver v;
    EXPECT_EQ(v.to_string(), "0.0.0");
    v.major = 3;
    v.patch = 7;
    v.build = {"b", "01"};
    EXPECT_EQ(v.to_string(), "3.0.7+b.01");
    // The pre-release is printed before the build, whatever order the fields were set in.
    v.pre_release = {"rc", "2"};
    EXPECT_EQ(v.to_string(), "3.0.7-rc.2+b.01");
}

}  // namespace
