// The bridge's pure pieces: reading a posted message and deciding the caller's origin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/bridge_wire.hpp"

namespace {

using fw::json;
namespace bridge = fw::detail::bridge;

// Builds the wire text: '1' or '0' for top frame or not, the page address, one line feed, then the
// request. A string request is inserted verbatim, so malformed JSON can be sent.
std::string message_text(const json& request, std::string_view url = "http://127.0.0.1:8420/overlay", bool top = true) {
    return (top ? "1" : "0") + std::string(url) + "\n" + (request.is_string() ? request.get<std::string>() : request.dump());
}

TEST(BridgeMessage, ReadsWellFormedMessages) {
    // A complete message: top frame, command and object args all read back unchanged.
    auto full = bridge::parse_message(message_text(json{{"cmd", "plugin:app|version"}, {"args", {{"a", 1}}}}));
    ASSERT_TRUE(full.has_value()) << full.error().message;
    EXPECT_EQ(full->url, "http://127.0.0.1:8420/overlay");
    EXPECT_TRUE(full->top);
    EXPECT_EQ(full->command, "plugin:app|version");
    EXPECT_EQ(full->args, (json{{"a", 1}}));

    // A missing args member and a null one both read as an empty object.
    for (const json& request : {json{{"cmd", "x"}}, json{{"cmd", "x"}, {"args", nullptr}}}) {
        auto read = bridge::parse_message(message_text(request, "app://localhost/", false));
        ASSERT_TRUE(read.has_value()) << request;
        EXPECT_EQ(read->url, "app://localhost/");
        EXPECT_EQ(read->args, json::object());
        EXPECT_FALSE(read->top);
    }
    // Only the first line feed ends the address; the request's own text is JSON's business.
    auto spaced = bridge::parse_message("1http://a/\n{\"cmd\": \"x\",\n \"args\": {\"t\": \"\\n\"}}");
    ASSERT_TRUE(spaced.has_value()) << spaced.error().message;
    EXPECT_EQ(spaced->url, "http://a/");
    EXPECT_EQ(spaced->args, (json{{"t", "\n"}}));
}

// Each text must be refused with an error starting "malformed IPC message". Cases include a
// missing line feed, a bad frame flag, a body that is not an object, an empty, missing or
// non-string cmd, and args that are not an object.
TEST(BridgeMessage, RefusesEveryOtherShape) {
    const std::vector<std::string> malformed = {
        "",
        "{not json",
        "1http://a/",                                                   // no line feed
        "http://a/\n{\"cmd\": \"x\"}",                                 // no frame flag
        "2http://a/\n{\"cmd\": \"x\"}",                                // not a frame flag
        message_text("{broken"),
        message_text("[]"),
        message_text(""),
        message_text(json{{"id", 1}}),
        message_text(json{{"cmd", ""}}),
        message_text(json{{"cmd", 7}}),
        message_text(json{{"cmd", "x"}, {"args", json::array({1})}}),
        message_text(json{{"cmd", "x"}, {"args", "text"}}),
    };
    for (const auto& text : malformed) {
        auto read = bridge::parse_message(text);
        EXPECT_FALSE(read.has_value()) << text;
        if (!read) {
            EXPECT_TRUE(read.error().message.starts_with("malformed IPC message")) << read.error().message;
        }
    }
}

TEST(BridgeMessage, CallerOriginNeedsTheShownPagesOriginAndTellsLocalFromRemote) {
    struct origin_case {
        const char* reported;
        const char* shown;
        enum { refused, local, remote } expected;
    };
    const origin_case cases[] = {
        {"http://127.0.0.1:8420/overlay?x=1#y", "http://127.0.0.1:8420/other", origin_case::remote},
        {"http://127.0.0.1:8420/", "http://127.0.0.1:8421/", origin_case::refused},
        {"http://127.0.0.1:8420/", "http://localhost:8420/", origin_case::refused},
        {"http://127.0.0.1:8420/", "https://127.0.0.1:8420/", origin_case::refused},
        {"https://example.com/a", "https://EXAMPLE.com:443/b", origin_case::remote},
        {"app://localhost/index.html", "app://localhost/", origin_case::local},
        {"app://localhost/index.html", "http://localhost/index.html", origin_case::refused},
        {"http://127.0.0.1:8420/", "app://localhost/index.html", origin_case::refused},
        {"about:blank", "about:blank", origin_case::refused},
        {"not a url", "not a url", origin_case::refused},
        {"http://127.0.0.1:8420/", "", origin_case::refused},
        // The document reports just what the view shows: judged from the view's address alone.
        {"http://127.0.0.1:8420/overlay", "http://127.0.0.1:8420/overlay", origin_case::remote},
        {"app://localhost/index.html", "app://localhost/index.html", origin_case::local},
        {"", "", origin_case::refused},
    };
    for (const auto& c : cases) {
        auto origin = bridge::caller_origin(c.reported, c.shown, "app");
        SCOPED_TRACE(std::string(c.reported) + " shown as " + c.shown);
        switch (c.expected) {
            case origin_case::refused: EXPECT_FALSE(origin.has_value()); break;
            case origin_case::local:
                ASSERT_TRUE(origin.has_value());
                EXPECT_TRUE(origin->is_local());
                break;
            case origin_case::remote:
                ASSERT_TRUE(origin.has_value());
                ASSERT_FALSE(origin->is_local());
                // A remote origin keeps the reported address, compared after parsing, not the
                // shown one.
                EXPECT_EQ(origin->page_url()->href(), fw::url::parse(c.reported)->href());
                break;
        }
    }
}

}  // namespace
