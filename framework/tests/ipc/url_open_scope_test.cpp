// The URL opener's scope: allow and deny globs over the URL text, and the program a page names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fw/url_open_scope.hpp"

namespace {

using fw::json;

const fw::acl::scope site_scope{
    {json{{"url", "https://tornavel.com/*"}}, json{{"url", "https://tornavel.com"}}},
    {},
};

// One case: the URL to open, the program the page names (nullopt for the default handler), and
// whether check_url_open must succeed.
struct row {
    std::string url;
    std::optional<std::string> with;
    bool opened;
};

// Turns the row's owned string into the optional view passed to check_url_open. The view points
// into the row, which outlives the call.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

TEST(UrlOpenScope, OpensOnlyTheSiteAndOnlyWithTheDefaultHandler) {
    // An upper-case scheme is refused, so the match is case-sensitive. Naming any program is
    // refused, even the empty string, because neither site entry has an "app".
    const std::vector<row> rows = {
        {"https://tornavel.com", std::nullopt, true},
        {"https://tornavel.com/", std::nullopt, true},
        {"https://tornavel.com/docs/start?lang=en#top", std::nullopt, true},
        {"http://tornavel.com/", std::nullopt, false},
        {"https://tornavel.com?x", std::nullopt, false},
        {"https://tornavel.com#x", std::nullopt, false},
        {"https://tornavel.com:443/", std::nullopt, false},
        {"https://downloads.tornavel.com/", std::nullopt, false},
        {"https://tornavel.com.evil.example/", std::nullopt, false},
        {"https://example.com/", std::nullopt, false},
        {"HTTPS://tornavel.com/", std::nullopt, false},
        {"mailto:team@tornavel.com", std::nullopt, false},
        {"tel:+4912345", std::nullopt, false},
        {"https://tornavel.com/", std::string("firefox"), false},
        {"https://tornavel.com", std::string(""), false},
    };
    for (const auto& r : rows) {
        // Puts the URL and any program into the failure message for this iteration.
        SCOPED_TRACE(r.url + (r.with ? " with " + *r.with : ""));
        const auto result = fw::acl::check_url_open(r.url, view(r.with), site_scope);
        EXPECT_EQ(result.has_value(), r.opened);
    }
}

// The refusal quotes the URL, and adds " with <program>" only when a program was named.
TEST(UrlOpenScope, RefusalNamesTheUrlAndTheProgram) {
    const auto plain = fw::acl::check_url_open("https://example.com/", std::nullopt, site_scope);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, "Not allowed to open url https://example.com/");
    const auto with = fw::acl::check_url_open("https://tornavel.com/", "firefox", site_scope);
    ASSERT_FALSE(with);
    EXPECT_EQ(with.error().message, "Not allowed to open url https://tornavel.com/ with firefox");
}

TEST(UrlOpenScope, DenyWinsAndEntriesMayNameAProgram) {
    const fw::acl::scope scope{
        {json{{"url", "https://*"}}, json{{"url", "https://docs.example/*"}, {"app", "firefox"}}},
        {json{{"url", "https://*.internal/*"}}},
    };
    EXPECT_TRUE(fw::acl::check_url_open("https://docs.example/a", std::nullopt, scope));
    EXPECT_TRUE(fw::acl::check_url_open("https://docs.example/a", "firefox", scope));
    EXPECT_FALSE(fw::acl::check_url_open("https://docs.example/a", "chromium", scope));
    EXPECT_FALSE(fw::acl::check_url_open("https://wiki.internal/a", std::nullopt, scope));
    EXPECT_FALSE(fw::acl::check_url_open("https://docs.internal/a", "firefox", scope));
}

TEST(UrlOpenScope, MalformedEntriesFailClosed) {
    const fw::acl::scope bad_allow{{json("https://*"), json{{"href", "https://*"}}, json{{"url", 7}},
                                    json{{"url", "https://*"}, {"app", true}}, json{{"url", "https://*\\"}}},
                                   {}};
    EXPECT_FALSE(fw::acl::check_url_open("https://example.com/", std::nullopt, bad_allow));

    // A malformed deny entry also refuses the open, although the allow glob matches.
    const fw::acl::scope bad_deny{{json{{"url", "https://*"}}}, {json{{"url", 1}}}};
    EXPECT_FALSE(fw::acl::check_url_open("https://example.com/", std::nullopt, bad_deny));

    // An empty scope allows nothing.
    EXPECT_FALSE(fw::acl::check_url_open("https://example.com/", std::nullopt, fw::acl::scope{}));
}

}  // namespace
