// The bridge's pure pieces: reading a posted message, deciding the caller's origin, the served
// page's policy with its script hashes, and the Brotli decoding of embedded assets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk/brotli_decode.hpp"
#include "gtk/page_csp.hpp"
#include "ipc/bridge_wire.hpp"

namespace {

using fw::json;
namespace bridge = fw::detail::bridge;

// Builds the wire form: a frame flag ('1' for the top frame), the page address, a line feed, then
// the request. A string request is sent verbatim, so tests can pass text that is not valid JSON.
std::string message_text(const json& request, std::string_view url = "http://127.0.0.1:8420/overlay", bool top = true) {
    return (top ? "1" : "0") + std::string(url) + "\n" + (request.is_string() ? request.get<std::string>() : request.dump());
}

TEST(BridgeMessage, ReadsWellFormedMessages) {
    auto full = bridge::parse_message(message_text(json{{"cmd", "plugin:app|version"}, {"args", {{"a", 1}}}}));
    ASSERT_TRUE(full.has_value()) << full.error().message;
    EXPECT_EQ(full->url, "http://127.0.0.1:8420/overlay");
    EXPECT_TRUE(full->top);
    EXPECT_EQ(full->command, "plugin:app|version");
    EXPECT_EQ(full->args, (json{{"a", 1}}));

    // A missing or null "args" reads as an empty object.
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

TEST(BridgeMessage, RefusesEveryOtherShape) {
    // Each entry breaks one element: the flag, the line feed, the JSON object, a non-empty string
    // "cmd", or an "args" that must be an object when present and not null.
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
            // Every refusal carries the same message prefix, whatever its cause.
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
    // Comparison is by origin. Scheme, host and port must all match, but host case and an explicit
    // default port do not count, and path, query and fragment are ignored. Only the scheme passed
    // as the third argument, "app", counts as local. Opaque or unparsable origins and an empty
    // shown address are refused.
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
                // A remote origin keeps the full address the page reported, query and fragment
                // included.
                EXPECT_EQ(origin->page_url()->href(), fw::url::parse(c.reported)->href());
                break;
        }
    }
}

TEST(PageCsp, AddsTheHashesToScriptSrcOnly) {
    const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    struct csp_case {
        const char* policy;
        const char* expected;
    };
    // Directive names match case-insensitively, stray whitespace and empty directives are dropped,
    // and the hashes go to the end of script-src.
    const csp_case cases[] = {
        {"default-src 'self'; script-src 'self' 'unsafe-inline'; img-src data:",
         "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-AAA=' 'sha256-BBB='; img-src data:"},
        {"Script-Src 'self'", "Script-Src 'self' 'sha256-AAA=' 'sha256-BBB='"},
        {" script-src 'self' ;; ", "script-src 'self' 'sha256-AAA=' 'sha256-BBB='"},
        // "script-src-elem" is another directive; only "script-src" takes the hashes.
        {"script-src-elem 'self'; script-src 'none'", "script-src-elem 'self'; script-src 'none' 'sha256-AAA=' 'sha256-BBB='"},
        // Without "script-src", a new one starts from "default-src", so the hashes widen nothing.
        {"default-src 'self' https://cdn.example; object-src 'none'",
         "default-src 'self' https://cdn.example; object-src 'none'; script-src 'self' https://cdn.example 'sha256-AAA=' 'sha256-BBB='"},
        // Neither directive: scripts are unrestricted, and stay so.
        {"img-src 'self'", "img-src 'self'"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::detail::policy_with_script_hashes(c.policy, hashes), c.expected) << c.policy;
    // With no hashes the policy comes back unchanged, whitespace and all.
    EXPECT_EQ(fw::detail::policy_with_script_hashes("script-src 'self' ; x", {}), "script-src 'self' ; x");
}

// One stored meta-block holding `data`, then an empty last one.
std::vector<std::uint8_t> brotli_stored(std::string_view data) {
    // Follows the Brotli stream format. Bit 0 clear picks a 16-bit window, bit 1 clear marks the
    // block as not last, and bits 2 and 3 clear give four nibbles of length. Bits 4 to 19 hold the
    // length minus one, and bit 20 marks the block uncompressed. For 40000 bytes the field holds
    // 39999, so data must be 1 to 65536 bytes long.
    const std::uint32_t header = ((static_cast<std::uint32_t>(data.size()) - 1) << 4) | (1u << 20);
    std::vector<std::uint8_t> out;
    // The header's low three bytes are written least significant first. The unused top bits pad to
    // a byte boundary before the raw data.
    for (const int shift : {0, 8, 16}) out.push_back(static_cast<std::uint8_t>(header >> shift));
    for (const char c : data) out.push_back(static_cast<std::uint8_t>(c));
    // Bits 0 and 1 set: a last meta-block that is empty, ending the stream.
    out.push_back(0x03);
    return out;
}

TEST(BrotliDecode, DecodesCompleteStreamsAndRefusesDamagedOnes) {
    const std::string text(40000, 'x');
    const auto stream = brotli_stored(text);
    auto decoded = fw::detail::brotli_decompress(stream);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);

    // Dropping the last 100 bytes removes the end marker and part of the data.
    const std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 100);
    EXPECT_FALSE(fw::detail::brotli_decompress(cut).has_value());
    auto trailing = stream;
    trailing.push_back(0);
    EXPECT_FALSE(fw::detail::brotli_decompress(trailing).has_value());
    EXPECT_FALSE(fw::detail::brotli_decompress({}).has_value());
    // The second argument caps the decoded size: one byte short fails, exactly enough succeeds.
    EXPECT_FALSE(fw::detail::brotli_decompress(stream, text.size() - 1).has_value());
    EXPECT_TRUE(fw::detail::brotli_decompress(stream, text.size()).has_value());
}

}  // namespace
