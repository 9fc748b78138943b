// The URL forms the product relies on, the reasons a parse gives, and parsing against a fw::url base.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fw/url.hpp"

namespace {

fw::url parse_ok(const std::string& input, const fw::url* base = nullptr) {
    auto u = fw::url::parse(input, base);
    EXPECT_TRUE(u) << input << ": " << u.error().message;
    return u ? *u : fw::url();
}

TEST(Url, OverlayAddressPorts) {
    const struct {
        std::string input;
        std::optional<std::uint16_t> port;
        std::string href;
    } cases[] = {
        {"http://127.0.0.1:8420/overlay", 8420, "http://127.0.0.1:8420/overlay"},
        {"http://127.0.0.1:08420/overlay", 8420, "http://127.0.0.1:8420/overlay"},
        {"http://127.0.0.1:80/overlay", std::nullopt, "http://127.0.0.1/overlay"},  // the scheme's default
        {"http://127.0.0.1:/overlay", std::nullopt, "http://127.0.0.1/overlay"},
        {"http://127.0.0.1/overlay", std::nullopt, "http://127.0.0.1/overlay"},
        {"http://127.0.0.1:0/overlay", 0, "http://127.0.0.1:0/overlay"},
        {"http://127.0.0.1:65535/overlay", 65535, "http://127.0.0.1:65535/overlay"},
        {"https://127.0.0.1:80/overlay", 80, "https://127.0.0.1:80/overlay"},
        {"http://127.0.0.1:0000000000000000000008420/overlay", 8420, "http://127.0.0.1:8420/overlay"},
    };
    for (const auto& c : cases) {
        const auto u = parse_ok(c.input);
        EXPECT_EQ(u.port_number(), c.port) << c.input;
        EXPECT_EQ(u.port(), c.port ? std::to_string(*c.port) : "") << c.input;
        EXPECT_EQ(u.href(), c.href) << c.input;
        EXPECT_EQ(u.serialized_host(), "127.0.0.1") << c.input;
    }
}

TEST(Url, FailuresNameTheirReason) {
    const struct {
        std::string input;
        std::string reason;
    } cases[] = {
        {"http://127.0.0.1:65536/overlay", "invalid port"},
        {"http://127.0.0.1:99999999999999999999/overlay", "invalid port"},
        {"http://127.0.0.1:+8420/overlay", "invalid port"},
        {"http://127.0.0.1:-1/overlay", "invalid port"},
        {"http://127.0.0.1:84a0/overlay", "invalid port"},
        {"http://127.0.0.1:8420 /overlay", "invalid port"},
        {"http://exa mple.com/", "invalid host"},
        {"http://[::1/", "invalid host"},
        {"http://999.0.0.1/", "invalid host"},
        {"http://:8420/", "missing host"},
        {"http://user@/", "missing host"},
        {"http://", "missing host"},
        {"overlay", "missing scheme"},
        {"//127.0.0.1/overlay", "missing scheme"},
        {"", "missing scheme"},
    };
    for (const auto& c : cases) {
        const auto u = fw::url::parse(c.input);
        ASSERT_FALSE(u) << c.input << " parsed as " << u->href();
        EXPECT_TRUE(u.error().message.starts_with(c.reason)) << c.input << ": " << u.error().message;
    }
}

TEST(Url, DataAndBlobUrlsHaveNoHost) {
    const auto data = parse_ok("data:text/html,<p>Hi</p>");
    EXPECT_EQ(data.serialized_host(), std::nullopt);
    EXPECT_EQ(data.hostname(), "");
    EXPECT_EQ(data.host(), "");
    EXPECT_EQ(data.port_number(), std::nullopt);
    EXPECT_TRUE(data.has_opaque_path());
    EXPECT_FALSE(data.is_special());
    EXPECT_EQ(data.scheme(), "data");
    EXPECT_EQ(data.pathname(), "text/html,<p>Hi</p>");
    EXPECT_EQ(data.origin(), "null");

    const auto blob = parse_ok("blob:https://example.com:443/7d6e2f34-3c1b-4f55-9f54-5d2a0e1b7c11");
    EXPECT_EQ(blob.serialized_host(), std::nullopt);
    EXPECT_EQ(blob.hostname(), "");
    EXPECT_TRUE(blob.has_opaque_path());
    EXPECT_EQ(blob.origin(), "https://example.com");  // the origin of the URL inside

    EXPECT_EQ(parse_ok("blob:data:text/plain,x").origin(), "null");
    EXPECT_EQ(parse_ok("blob:ftp://example.com/x").origin(), "null");
}

TEST(Url, TemplatePlaceholdersInThePathArePercentEncoded) {
    const auto u = parse_ok("https://host/updates/{{target}}-{{arch}}/latest-zarn.json");
    EXPECT_EQ(u.pathname(), "/updates/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/latest-zarn.json");
    EXPECT_EQ(u.href(), "https://host/updates/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/latest-zarn.json");
    // Braces in the query are kept as they are.
    EXPECT_EQ(parse_ok("https://host/u?t={{target}}").search(), "?t={{target}}");
}

TEST(Url, ComponentsOfAFullUrl) {
    const auto u = parse_ok("HTTPS://us%65r:p@ss@Example.COM:8443/a/./b/../c?q=1#frag");
    EXPECT_EQ(u.href(), "https://us%65r:p%40ss@example.com:8443/a/c?q=1#frag");
    EXPECT_EQ(u.protocol(), "https:");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.username(), "us%65r");
    EXPECT_EQ(u.password(), "p%40ss");
    EXPECT_EQ(u.host(), "example.com:8443");
    EXPECT_EQ(u.hostname(), "example.com");
    EXPECT_EQ(u.port(), "8443");
    EXPECT_EQ(u.pathname(), "/a/c");
    EXPECT_EQ(u.search(), "?q=1");
    EXPECT_EQ(u.hash(), "#frag");
    EXPECT_EQ(u.origin(), "https://example.com:8443");
    EXPECT_TRUE(u.is_special());
    EXPECT_FALSE(u.has_opaque_path());
}

TEST(Url, RelativeToAParsedBase) {
    const auto base = parse_ok("http://u:p@127.0.0.1:8420/overlay/index.html?q#f");
    const struct {
        std::string input;
        std::string href;
    } cases[] = {
        {"app.js", "http://u:p@127.0.0.1:8420/overlay/app.js"},
        {"../api/build?x=1#y", "http://u:p@127.0.0.1:8420/api/build?x=1#y"},
        {"/root", "http://u:p@127.0.0.1:8420/root"},
        {"?other", "http://u:p@127.0.0.1:8420/overlay/index.html?other"},
        {"#g", "http://u:p@127.0.0.1:8420/overlay/index.html?q#g"},
        {"", "http://u:p@127.0.0.1:8420/overlay/index.html?q"},
        {"//example.com/p", "http://example.com/p"},
        {"https:rel", "https://rel/"},
        {"ws://h/", "ws://h/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ok(c.input, &base).href(), c.href) << c.input;
    }
}

TEST(Url, BasesThatRoundTripThroughTheirSerialisedForm) {
    // A hostless path starting with an empty segment is written with "/." before it.
    const auto hostless = parse_ok("web+demo:/.//not-a-host/");
    EXPECT_EQ(hostless.href(), "web+demo:/.//not-a-host/");
    EXPECT_EQ(hostless.pathname(), "//not-a-host/");
    EXPECT_EQ(parse_ok("x", &hostless).href(), "web+demo:/.//not-a-host/x");

    const auto opaque = parse_ok("sc:x y?z");
    EXPECT_EQ(parse_ok("#f", &opaque).href(), "sc:x y?z#f");
    EXPECT_FALSE(fw::url::parse("f", &opaque));

    const auto file = parse_ok("file:///C:/dir/file");
    EXPECT_EQ(parse_ok("..", &file).href(), "file:///C:/");
    EXPECT_EQ(parse_ok("/other", &file).href(), "file:///C:/other");

    const auto empty_host = parse_ok("sc://");
    EXPECT_EQ(empty_host.serialized_host(), "");
    EXPECT_EQ(parse_ok("p", &empty_host).href(), "sc:///p");
}

TEST(Url, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(parse_ok("http://h/a\xFF" "b?\xC3#\xE2\x82").href(), "http://h/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
    EXPECT_FALSE(fw::url::parse("http://h\xFF/"));
}

TEST(Url, EqualityIsOnTheSerialisedForm) {
    EXPECT_EQ(parse_ok("HTTP://EXAMPLE.com:80/a/../b"), parse_ok("http://example.com/b"));
    EXPECT_NE(parse_ok("http://example.com/b"), parse_ok("http://example.com/b#"));
}

TEST(Url, DefaultConstructedIsEmpty) {
    const fw::url u;
    EXPECT_EQ(u.href(), "");
    EXPECT_EQ(u.scheme(), "");
    EXPECT_EQ(u.protocol(), "");
    EXPECT_EQ(u.serialized_host(), std::nullopt);
    EXPECT_EQ(u.pathname(), "");
    EXPECT_EQ(u.search(), "");
    EXPECT_EQ(u.hash(), "");
    EXPECT_EQ(u.origin(), "null");
    // As a base it counts as none.
    EXPECT_FALSE(fw::url::parse("overlay", &u));
    EXPECT_EQ(parse_ok("http://h/p", &u).href(), "http://h/p");
}

}  // namespace
