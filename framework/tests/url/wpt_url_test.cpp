// Every case of the web-platform-tests URL parsing table (urltestdata.json).
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fw/json.hpp"
#include "fw/url.hpp"

namespace {

struct wpt_case {
    std::size_t index = 0;
    fw::json data;

    std::string input() const { return data.at("input").get<std::string>(); }
    std::optional<std::string> base() const {
        const auto& b = data.at("base");
        return b.is_null() ? std::nullopt : std::optional<std::string>(b.get<std::string>());
    }
    bool expects_failure() const { return data.value("failure", false); }
};

// Failure reports name the case by its input, not its bytes.
void PrintTo(const wpt_case& c, std::ostream* os) { *os << "#" << c.index << " " << c.data.dump(); }

// Every case runs, IDNA ones included.

std::vector<wpt_case> load_cases() {
    std::ifstream in(TORNAVEL_TESTDATA_DIR "/wpt/urltestdata.json");
    if (!in) return {};
    const auto all = fw::json::parse(in, nullptr, false);
    if (all.is_discarded() || !all.is_array()) return {};
    std::vector<wpt_case> cases;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].is_object()) cases.push_back({i, all[i]});
    }
    return cases;
}

const std::vector<wpt_case>& cases() {
    static const std::vector<wpt_case> loaded = load_cases();
    return loaded;
}

std::string case_name(const testing::TestParamInfo<wpt_case>& info) {
    std::string name = "n" + std::to_string(info.param.index) + "_";
    for (char ch : info.param.input()) {
        if (name.size() >= 48) break;
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        name.push_back(plain ? ch : '_');
    }
    return name;
}

TEST(WptUrlData, TableIsComplete) {
    // 891 cases in the checked-in copy; a short read would silently shrink the table below.
    EXPECT_EQ(cases().size(), 891u);
}

class WptUrl : public testing::TestWithParam<wpt_case> {};

TEST_P(WptUrl, ParsesAsExpected) {
    const auto& c = GetParam();
    const auto input = c.input();
    SCOPED_TRACE("input: " + input);

    std::optional<fw::url> base;
    if (const auto base_text = c.base()) {
        auto parsed_base = fw::url::parse(*base_text);
        ASSERT_TRUE(parsed_base) << "base does not parse: " << *base_text;
        base = std::move(*parsed_base);
    }
    const auto parsed = fw::url::parse(input, base ? &*base : nullptr);

    if (c.expects_failure()) {
        EXPECT_FALSE(parsed) << "parsed as " << parsed->href();
        if (parsed) return;
        EXPECT_FALSE(parsed.error().message.empty());
        // "Fails without a base" cases parse against a hierarchical base of their own scheme
        // ("https:@/x" is relative only to an https base), and "#" against any base.
        const auto relative_to = c.data.value("relativeTo", std::string());
        if (!relative_to.empty()) {
            const auto hierarchical = fw::url::parse(input.starts_with("https:") ? "https://example.org/foo/bar"
                                                                                 : "http://example.org/foo/bar");
            ASSERT_TRUE(hierarchical);
            EXPECT_TRUE(fw::url::parse(input, &*hierarchical)) << "against " << hierarchical->href();
        }
        if (relative_to == "any-base") {
            const auto opaque = fw::url::parse("sc:x");
            ASSERT_TRUE(opaque);
            EXPECT_TRUE(fw::url::parse(input, &*opaque)) << "against " << opaque->href();
        }
        return;
    }

    ASSERT_TRUE(parsed) << "failed: " << parsed.error().message;
    const auto& u = *parsed;
    const auto& d = c.data;
    EXPECT_EQ(u.href(), d.at("href").get<std::string>());
    EXPECT_EQ(u.protocol(), d.at("protocol").get<std::string>());
    EXPECT_EQ(u.username(), d.at("username").get<std::string>());
    EXPECT_EQ(u.password(), d.at("password").get<std::string>());
    EXPECT_EQ(u.host(), d.at("host").get<std::string>());
    EXPECT_EQ(u.hostname(), d.at("hostname").get<std::string>());
    EXPECT_EQ(u.port(), d.at("port").get<std::string>());
    EXPECT_EQ(u.pathname(), d.at("pathname").get<std::string>());
    EXPECT_EQ(u.search(), d.at("search").get<std::string>());
    EXPECT_EQ(u.hash(), d.at("hash").get<std::string>());
    if (d.contains("origin")) {
        EXPECT_EQ(u.origin(), d.at("origin").get<std::string>());
    }

    // The serialised form parses back to itself.
    const auto again = fw::url::parse(u.href());
    ASSERT_TRUE(again) << "href does not parse again: " << again.error().message;
    EXPECT_EQ(again->href(), u.href());
}

INSTANTIATE_TEST_SUITE_P(UrlTestData, WptUrl, testing::ValuesIn(cases()), case_name);

}  // namespace
