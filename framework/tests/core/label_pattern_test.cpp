// Label patterns: whole-text shell wildcards, case-sensitive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/label_pattern.hpp"

namespace {

struct row {
    std::string pattern;
    std::string text;
    bool matches;
};

TEST(LabelPattern, MatchesTheWholeTextCaseSensitively) {
    // '*' matches any run of bytes, '/' included; '?' matches one character, which may be two
    // bytes; a backslash makes the next character literal; brackets are plain characters.
    const std::vector<row> rows = {
        {"overlay", "overlay", true},
        {"overlay", "Overlay", false},
        {"overlay", "overlay2", false},
        {"overlay", "my-overlay", false},
        {"overlay", "", false},
        {"", "", true},
        {"", "x", false},
        {"*", "", true},
        {"*", "any/thing at all", true},
        {"over*", "overlay", true},
        {"over*", "over", true},
        {"*lay", "overlay", true},
        {"o*y", "overlay", true},
        {"o*y", "overlays", false},
        {"a*b*c", "a/x/b/y/c", true},  // "*" crosses "/"
        {"a*b*c", "abcb", false},
        {"*a*a*a*a*b", std::string(200, 'a'), false},
        {"?", "x", true},
        {"?", "", false},
        {"?", "xy", false},
        {"?", "é", true},  // one character, two bytes
        {"w??", "wé1", true},
        {"win-?", "win-10", false},
        {"[ab]", "[ab]", true},  // no character classes
        {"[ab]", "a", false},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
    };
    // Each row is checked three ways: the compiled pattern, the one-shot wildcard_match, and
    // text() giving back the source unchanged.
    for (const auto& r : rows) {
        SCOPED_TRACE("\"" + r.pattern + "\" against \"" + r.text + "\"");
        const auto p = fw::label_pattern::compile(r.pattern);
        ASSERT_TRUE(p) << p.error().message;
        EXPECT_EQ(p->matches(r.text), r.matches);
        EXPECT_EQ(fw::wildcard_match(r.pattern, r.text), r.matches);
        EXPECT_EQ(p->text(), r.pattern);
    }
}

TEST(LabelPattern, RefusesMalformedPatterns) {
    // A backslash with nothing after it, and byte sequences that are not well-formed UTF-8, fail
    // to compile; wildcard_match then answers false, even against the pattern's own text.
    for (std::string_view bad :
         {std::string_view("trailing\\"), std::string_view("\xff\xfe"), std::string_view("a\xc3")}) {
        const auto p = fw::label_pattern::compile(bad);
        EXPECT_FALSE(p);
        EXPECT_FALSE(fw::wildcard_match(bad, bad));
    }
}

TEST(LabelPattern, TextThatIsNotUtf8StillMatchesByteForByte) {
    // Against text that is not UTF-8, '?' stands for a single byte: one odd byte matches, two do
    // not.
    const auto p = fw::label_pattern::compile("a?c");
    ASSERT_TRUE(p);
    // The literal is split so the hex escape ends after one byte and "c" stays a separate
    // character.
    EXPECT_TRUE(
        p->matches("a\xff"
                   "c"));
    EXPECT_FALSE(
        p->matches("a\xff\xff"
                   "c"));
}

}  // namespace
