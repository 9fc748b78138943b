// URL patterns beyond the conformance table: origin patterns as policies write them, the
// empty-tail widening, what is refused when compiled, and hostile inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/url.hpp"
#include "fw/url_pattern.hpp"

namespace {

constexpr fw::url_pattern_options origin_options{.wildcard_empty_tail = true};

fw::url_pattern compiled(std::string_view text, const fw::url_pattern_options& options = origin_options) {
    auto p = fw::url_pattern::compile(text, options);
    EXPECT_TRUE(p) << text << ": " << p.error().message;
    return std::move(*p);
}

struct origin_case {
    std::string page;
    bool admitted;
};

TEST(UrlPatternOrigin, LoopbackPortPatternAdmitsEveryPageOfThatOriginOnly) {
    const auto pattern = compiled("http://127.0.0.1:8420/*");
    const std::vector<origin_case> cases = {
        {"http://127.0.0.1:8420/overlay", true},
        {"http://127.0.0.1:8420/overlay?x=1#y", true},
        {"http://127.0.0.1:8420/", true},
        {"http://127.0.0.1:8420", true},
        {"http://127.0.0.1:8420/deep/er/page.html?q#f", true},
        {"http://127.0.0.1:9000/overlay", false},
        {"http://localhost:8420/overlay", false},
        {"https://127.0.0.1:8420/overlay", false},
        {"http://127.0.0.1/overlay", false},
        {"http://127.0.0.2:8420/overlay", false},
        {"ws://127.0.0.1:8420/overlay", false},
        {"http://user:pw@127.0.0.1:8420/overlay", true},  // userinfo is not part of the pattern
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(pattern.test(std::string_view(c.page)), c.admitted);
        const auto parsed = fw::url::parse(c.page);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(pattern.test(*parsed), c.admitted);
    }
}

TEST(UrlPatternOrigin, CanonicalFormsOfTheSameOriginMatch) {
    const auto pattern = compiled("http://127.0.0.1:8420/*");
    // The URL parser's forms of the same address and port.
    for (std::string_view page : {"HTTP://127.0.0.1:8420/overlay", "http://2130706433:8420/overlay",
                                  "http://0x7f.0.0.1:08420/overlay", "http://127.0.0.1:8420/./overlay"})
        EXPECT_TRUE(pattern.test(page)) << page;
    // A default port written out is the same as none; the pattern's port is not the default.
    EXPECT_FALSE(pattern.test(std::string_view("http://127.0.0.1:80/overlay")));
}

TEST(UrlPatternOrigin, PatternTextIsCanonicalisedLikeAUrl) {
    const auto pattern = compiled("HTTP://LocalHost:0443/a b/*");
    EXPECT_EQ(pattern.protocol(), "http");
    EXPECT_EQ(pattern.hostname(), "localhost");
    EXPECT_EQ(pattern.port(), "443");
    EXPECT_EQ(pattern.pathname(), "/a%20b/*");
    EXPECT_TRUE(pattern.test(std::string_view("http://localhost:443/a%20b/c")));

    const auto default_port = compiled("https://example.com:443/*");
    EXPECT_EQ(default_port.port(), "");
    EXPECT_TRUE(default_port.test(std::string_view("https://example.com/x")));
}

TEST(UrlPatternOrigin, EmptyTailWideningAppliesOnlyWhenAsked) {
    struct row {
        std::string pattern;
        std::string page;
        bool standard;
        bool widened;
    };
    const std::vector<row> rows = {
        // "/" alone stands for every path once widened; the standard keeps it literal.
        {"http://127.0.0.1:8420/", "http://127.0.0.1:8420/overlay", false, true},
        {"http://127.0.0.1:8420/", "http://127.0.0.1:8420/", true, true},
        // A hash without a search leaves the search empty in the standard.
        {"http://127.0.0.1:8420/x#top", "http://127.0.0.1:8420/x?q=1#top", false, true},
        {"http://127.0.0.1:8420/x#top", "http://127.0.0.1:8420/x#other", false, false},
        // An explicit empty search or hash.
        {"http://127.0.0.1:8420/x?#", "http://127.0.0.1:8420/x?q#f", false, true},
        // Text that is there is kept.
        {"http://127.0.0.1:8420/x?a=1", "http://127.0.0.1:8420/x?a=2", false, false},
        {"http://127.0.0.1:8420/x", "http://127.0.0.1:8420/y", false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pattern + " against " + r.page);
        EXPECT_EQ(compiled(r.pattern, {}).test(std::string_view(r.page)), r.standard);
        EXPECT_EQ(compiled(r.pattern).test(std::string_view(r.page)), r.widened);
    }
    EXPECT_EQ(compiled("http://127.0.0.1:8420/").pathname(), "*");
    EXPECT_EQ(compiled("http://127.0.0.1:8420/").search(), "*");
    EXPECT_EQ(compiled("http://127.0.0.1:8420/x#top").search(), "*");
}

TEST(UrlPatternCompile, RefusesWhatItDoesNotSupportWithAClearReason) {
    struct row {
        std::string pattern;
        std::string message_part;
    };
    const std::vector<row> rows = {
        {"https://example.com/:id(\\d+)", "regular expression groups are not supported"},
        {"https://example.com/([a-z]+)/x", "regular expression groups are not supported"},
        {"https://(www|api).example.com/", "regular expression groups are not supported"},
        {"/relative/*", "relative and no base URL"},
        {"https://example.com/:id/:id", "used twice"},
        {"https://exa mple.com/", "invalid hostname"},
        {"https://example.com:99999/", "invalid port"},
        {"https://example.com/{unclosed", "unexpected character"},
        {"https://example.com/x\xff", "not valid UTF-8"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pattern);
        const auto p = fw::url_pattern::compile(r.pattern);
        ASSERT_FALSE(p);
        EXPECT_NE(p.error().message.find(r.message_part), std::string::npos) << p.error().message;
    }
    // The two expressions that stand for the wildcards are plain wildcards, not refused.
    EXPECT_TRUE(fw::url_pattern::compile("https://example.com/(.*)"));
    EXPECT_TRUE(fw::url_pattern::compile("https://example.com/:id([^\\/]+?)"));
}

TEST(UrlPatternCompile, RelativePatternResolvesAgainstItsBase) {
    const auto p = fw::url_pattern::compile("../admin/*", "https://discussion.example/forum/?page=2");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_TRUE(p->test(std::string_view("https://discussion.example/admin/")));
    EXPECT_TRUE(p->test(std::string_view("https://edd:librarian@discussion.example/admin/update?id=1")));
    EXPECT_FALSE(p->test(std::string_view("https://discussion.example/forum/admin/")));
    EXPECT_FALSE(p->test(std::string_view("http://discussion.example:8080/admin/update?id=1")));
}

TEST(UrlPatternMatch, GroupsAndModifiers) {
    const auto p = compiled("https://{:sub.}?example.com/products/:id?{/reviews}?", {});
    const auto full = p.exec(std::string_view("https://shop.example.com/products/42/reviews"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->hostname.groups, (decltype(full->hostname.groups){{"sub", "shop"}}));
    EXPECT_EQ(full->pathname.groups, (decltype(full->pathname.groups){{"id", "42"}}));
    const auto bare = p.exec(std::string_view("https://example.com/products"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->hostname.groups, (decltype(bare->hostname.groups){{"sub", std::nullopt}}));
    EXPECT_EQ(bare->pathname.groups, (decltype(bare->pathname.groups){{"id", std::nullopt}}));
    EXPECT_FALSE(p.test(std::string_view("https://example.com/products/")));
    EXPECT_FALSE(p.test(std::string_view("https://a.b.example.com/products")));
}

TEST(UrlPatternMatch, GroupNamesAreJavaScriptIdentifiers) {
    const std::string names[] = {
        "$id", "_id", "a$",
        "a\xE2\x80\x8D" "b",      // ZERO WIDTH JOINER inside a name
        "\xE2\x84\x98",           // SCRIPT CAPITAL P, an ID_Start by exception
        "x\xC2\xB7",               // MIDDLE DOT, an ID_Continue by exception
        "\xF0\x9E\x93\x90",       // a Nag Mundari letter, new in Unicode 15
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto p = compiled("https://example.com/:" + name, {});
        const auto match = p.exec(std::string_view("https://example.com/v"));
        ASSERT_TRUE(match);
        EXPECT_EQ(match->pathname.groups, (decltype(match->pathname.groups){{name, "v"}}));
    }
    // A name cannot start with a digit, a combining mark or a joiner.
    for (std::string_view text : {"https://example.com/:1a", "https://example.com/:\xCC\x81" "a",
                                  "https://example.com/:\xE2\x80\x8D" "a"})
        EXPECT_FALSE(fw::url_pattern::compile(text)) << text;
}

TEST(UrlPatternMatch, HostileInputsEndQuicklyAndFailClosed) {
    // A very long tail is matched by "*" without walking it character by character.
    const auto wide = compiled("http://127.0.0.1:8420/*");
    const std::string long_page =
        "http://127.0.0.1:8420/" + std::string(1 << 16, 'a') + "?" + std::string(1 << 16, 'b');
    EXPECT_TRUE(wide.test(std::string_view(long_page)));

    // A repeated group over a huge number of segments exceeds the bounded work: no match, no crash.
    const auto repeated = compiled("http://h/:segment*", {});
    std::string many = "http://h";
    for (int i = 0; i < 50'000; ++i) many += "/s";
    EXPECT_FALSE(repeated.test(std::string_view(many)));
    EXPECT_TRUE(repeated.test(std::string_view("http://h/a/b/c")));

    // Nested optional groups that would backtrack badly.
    const auto nested = compiled("http://h/:a?:b?:c?:d?:e?:f?:g?:h?/x", {});
    EXPECT_FALSE(nested.test(std::string_view("http://h/" + std::string(2000, 'a') + "/y")));
}

}  // namespace
