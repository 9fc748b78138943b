/*
 * Tests the three steps from updater config to update URLs. configured_endpoints takes the string
 * entries of updater.endpoints, channel_endpoints rewrites that list for a channel or gives
 * nullopt, and parse_endpoint_urls turns the list into URLs only if every entry parses.
 */
#include <gtest/gtest.h>

#include "src/updates/update_channel.hpp"

namespace tornavel {
namespace {

const std::string configured = "https://downloads.example/updates/{{target}}-{{arch}}/latest-zarn.json";

TEST(ConfiguredEndpoints, TakesOnlyTheStringsOfTheEndpointsArray) {
    using fw::json;
    EXPECT_TRUE(configured_endpoints({}).empty());
    // An updater that is not an object, endpoints that is not an array, or endpoints under another
    // key all give an empty list.
    EXPECT_TRUE(configured_endpoints({{"updater", json("text")}}).empty());
    EXPECT_TRUE(configured_endpoints({{"updater", json{{"endpoints", "https://a"}}}}).empty());
    EXPECT_TRUE(configured_endpoints({{"dialog", json{{"endpoints", {"https://a"}}}}}).empty());
    // Non-string entries are dropped and the order of the rest is kept.
    EXPECT_EQ(configured_endpoints({{"updater", json{{"endpoints", json::array({"https://a", 7, "https://b"})}}}}),
              (std::vector<std::string>{"https://a", "https://b"}));
}

TEST(ChannelEndpoints, OnlyStagingRewritesTheFirstUpdatesSegment) {
    struct Case {
        std::string channel;
        std::vector<std::string> endpoints;
        std::optional<std::vector<std::string>> expected;
    };
    // Only the exact, case-sensitive name "staging" rewrites; an empty list, any endpoint without
    // a "/updates/" segment, or one already rewritten gives nullopt for the whole list, and only
    // the first "/updates/" in each endpoint changes.
    const Case cases[] = {
        {"staging", {configured},
         std::vector<std::string>{"https://downloads.example/updates-staging/{{target}}-{{arch}}/latest-zarn.json"}},
        {"Staging", {configured}, std::nullopt},
        {" staging", {configured}, std::nullopt},
        {"staging ", {configured}, std::nullopt},
        {"beta", {configured}, std::nullopt},
        {"staging", {}, std::nullopt},
        {"staging", {"https://a/updates/x", "https://b/other/x"}, std::nullopt},
        {"staging", {"https://a/updates-staging/x"}, std::nullopt},
        {"staging", {"https://a/updates/x/updates/y"}, std::vector<std::string>{"https://a/updates-staging/x/updates/y"}},
        {"staging", {"https://a/updates/1", "https://b/updates/2"},
         std::vector<std::string>{"https://a/updates-staging/1", "https://b/updates-staging/2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_endpoints(c.channel, c.endpoints), c.expected) << c.channel;
}

TEST(ParseEndpointUrls, AllOrNothing) {
    auto urls = parse_endpoint_urls({configured, "https://b.example/x"});
    ASSERT_TRUE(urls);
    ASSERT_EQ(urls->size(), 2u);
    // The template braces come back percent-encoded as %7B and %7D in the parsed path.
    EXPECT_EQ((*urls)[0].pathname(), "/updates/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/latest-zarn.json");
    EXPECT_FALSE(parse_endpoint_urls({configured, "not a url"}));
    // A relative path has no scheme, so it fails like any other string that is not a URL.
    EXPECT_FALSE(parse_endpoint_urls({"/relative/path"}));
    // An empty list parses to an empty list, not to nullopt.
    EXPECT_EQ(parse_endpoint_urls({}), std::optional<std::vector<fw::url>>(std::vector<fw::url>{}));
}

}  // namespace
}  // namespace tornavel
