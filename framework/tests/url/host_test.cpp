// Hosts as the URL parser reads them: IPv4 in every number form, IPv6 compression, IDNA.
#include <gtest/gtest.h>

#include <string>

#include "fw/url.hpp"

namespace {

struct host_case {
    std::string input;
    std::string hostname;  // empty: the parse must fail
};

std::string parsed_hostname(const std::string& input) {
    const auto u = fw::url::parse(input);
    return u ? u->hostname() : std::string();
}

TEST(UrlHost, Ipv4NumberForms) {
    const host_case cases[] = {
        {"http://127.0.0.1/", "127.0.0.1"},
        {"http://2130706433/", "127.0.0.1"},       // one 32-bit decimal number
        {"http://0x7f000001/", "127.0.0.1"},       // one hexadecimal number
        {"http://0X7F000001/", "127.0.0.1"},
        {"http://017700000001/", "127.0.0.1"},     // one octal number
        {"http://127.1/", "127.0.0.1"},            // the last part fills the remaining bytes
        {"http://127.0.1/", "127.0.0.1"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://0177.0.0.1/", "127.0.0.1"},
        {"http://127.0.0.1./", "127.0.0.1"},       // one trailing dot is allowed
        {"http://0x/", "0.0.0.0"},
        {"http://4294967295/", "255.255.255.255"},
        {"http://4294967296/", ""},                // past 32 bits
        {"http://0x100000000/", ""},
        {"http://256.0.0.1/", ""},                 // only the last part may pass 255
        {"http://1.2.3.4.5/", ""},                 // more than four parts
        {"http://1.2.3.09/", ""},                  // "09" is neither octal nor decimal
        {"http://127.0.0.1../", "127.0.0.1.."},  // two trailing dots: a domain
        {"http://99999999999999999999999/", ""},   // no overflow into a valid address
        {"http://0x7f.0.0.0x7g/", "0x7f.0.0.0x7g"}, // last label not a number: a domain
        {"http://1.2.3.example/", "1.2.3.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed_hostname(c.input), c.hostname) << c.input;
    }
}

TEST(UrlHost, Ipv4FormsStayLiteralForNonSpecialSchemes) {
    const auto u = fw::url::parse("sc://2130706433/");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->hostname(), "2130706433");
}

TEST(UrlHost, Ipv6Compression) {
    const host_case cases[] = {
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"http://[::1]/", "[::1]"},
        {"http://[::]/", "[::]"},
        {"http://[1::]/", "[1::]"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},  // the first of two equal runs
        {"http://[2001:db8:0:0:0:1:0:0]/", "[2001:db8::1:0:0]"},    // the longest run
        {"http://[1:0:1:0:1:0:1:0]/", "[1:0:1:0:1:0:1:0]"},        // a single zero is not compressed
        {"http://[0001:0002::0003]/", "[1:2::3]"},
        {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
        {"http://[::127.0.0.1]/", "[::7f00:1]"},
        {"http://[1:2:3:4:5:6:7:8:9]/", ""},
        {"http://[1::2::3]/", ""},
        {"http://[:1]/", ""},
        {"http://[1:]/", ""},
        {"http://[12345::]/", ""},
        {"http://[::1.2.3]/", ""},
        {"http://[::1.2.3.04]/", ""},
        {"http://[::1.2.3.256]/", ""},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", ""},
        {"http://[::1/", ""},
        {"http://[::1]x/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed_hostname(c.input), c.hostname) << c.input;
    }
}

TEST(UrlHost, DomainsGoThroughIdna) {
    const host_case cases[] = {
        {"http://EXAMPLE.com/", "example.com"},
        {"http://faß.example/", "xn--fa-hia.example"},  // non-transitional: ß is kept
        {"http://☕.example/", "xn--53h.example"},      // a symbol UTS #46 keeps
        {"http://%E2%98%95.example/", "xn--53h.example"},
        {"http://Ｅｘａｍｐｌｅ．com/", "example.com"},  // full-width forms map to ASCII
        {"http://a\xC2\xAD" "b/", "ab"},                // soft hyphen is ignored
        {"http://xn--9ca.example/", "xn--9ca.example"},
        {"http://XN--a.example/", "xn--a.example"},      // ASCII domains are only lower-cased
        {"http://a\xE2\x80\x8C" "b/", ""},              // ZERO WIDTH NON-JOINER out of context
        {"http://\xD9\xA1" "a/", ""},                   // breaks the bidi rule
        {"http://\xEF\xB7\x90/", ""},                   // a noncharacter
        {"http://%ff/", ""},                            // not UTF-8 once decoded
        {"http://\xC3\xA9%00.example/", ""},            // a NUL is forbidden in a domain
        {"http://ex%41mple/", "example"},
        {"http://exa%mple/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed_hostname(c.input), c.hostname) << c.input;
    }
}

// URLs turn off two checks of UTS #46, CheckHyphens and VerifyDnsLength, and keep CheckBidi.
TEST(UrlHost, IdnaSkipsHyphenAndLengthChecksButNotBidi) {
    const std::string long_label(70, 'a');
    const host_case cases[] = {
        {"http://\xC3\xA9-.example/", "xn----9fa.example"},  // a label that ends in '-'
        {"http://-\xC3\xA9.example/", "xn----bga.example"},  // one that starts with '-'
        {"http://\xC3\xA9" "a--b.example/", "xn--a--b-9oa.example"},  // "--" in the third and fourth places
        {"http://\xC3\xA9" + long_label + "/", "xn--" + long_label + "-9cg"},  // longer than 63 bytes
        {"http://\xC3\xA9.." "example/", "xn--9ca..example"},  // an empty label
        {"http://" + std::string(250, 'a') + ".\xC3\xA9/", std::string(250, 'a') + ".xn--9ca"},  // past 253 bytes
        {"http://\xE2\x98\x83.\xD9\xA1" "a/", ""},  // a label starting with an Arabic-Indic digit
        {"http://\xE2\x98\x83.example/", "xn--n3h.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed_hostname(c.input), c.hostname) << c.input;
    }
}

TEST(UrlHost, IdnaFailuresNameTheCheck) {
    const struct {
        std::string input;
        std::string reason;
    } cases[] = {
        {"http://\xD9\xA1" "a/", "bidi rule broken"},
        {"http://\xEF\xB7\x90/", "disallowed code point"},
        {"http://a\xE2\x80\x8C" "b/", "joiner out of context"},
        {"http://\xC3\xA9.xn--a/", "invalid xn-- label"},
    };
    for (const auto& c : cases) {
        const auto u = fw::url::parse(c.input);
        ASSERT_FALSE(u) << c.input;
        EXPECT_EQ(u.error().message, "invalid host: IDNA conversion failed: " + c.reason) << c.input;
    }
}

}  // namespace
