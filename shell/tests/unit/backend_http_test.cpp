/*
 * Checks the sidecar's loopback HTTP client against real sockets: how the overlay port variable is
 * read and checked, the exact request bytes, how a raw reply is parsed and bounded in size and
 * time, and the calls built on one exchange (the health build, reading and saving settings, the
 * retry helper). Most tests use the BackendHttp fixture, whose loopback_server counts connections
 * and records requests while scoped_env points TORNAVEL_OVERLAY_PORT at it. Tests that need
 * nothing listening, or a listener that never answers, set the variable themselves. Timing checks
 * compare steady_clock spans with bounds well above the client's own limits.
 */
#include "src/sidecar/backend_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/free_port.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::http_reply;
using test_support::loopback_server;
using test_support::reply;
using test_support::reply_script;
using test_support::scoped_env;
using tornavel::BackendReply;

// The one variable every call here reads for the backend's port; each test sets it only through
// scoped_env.
constexpr const char* PORT_VARIABLE = "TORNAVEL_OVERLAY_PORT";

// Turns an optional reply into text, so a failing EXPECT_EQ prints both sides as readable status
// and body instead of opaque objects.
std::string describe(const std::optional<BackendReply>& r) {
    if (!r) return "nothing";
    return "status " + std::to_string(r->status) + ", body \"" + r->body + "\"";
}

// A backend on a free loopback port, named by TORNAVEL_OVERLAY_PORT for the test's duration.
class BackendHttp : public ::testing::Test {
protected:
    // Declared before port on purpose: members are built in declaration order, so the server
    // already has its port when port_text() is read on the next line.
    loopback_server server;
    scoped_env port{PORT_VARIABLE, server.port_text()};

    // Every later connection gets this script until the test sets another one.
    void answer(reply_script script) { server.respond_always(std::move(script)); }
};

// A socket that listens but never accepts: connects succeed, nothing is read or answered.
class SilentListener {
public:
    // The address is zero-initialised, so binding port 0 lets the kernel pick a free port, which
    // getsockname then reads back into the same struct.
    SilentListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // m_fd is already set here, because member initialisers run before the constructor body; a
        // failed socket() shows up as a negative value.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen";
        // If any step failed, the port stays whatever the struct holds and the test has already
        // been marked failed.
        m_port = ntohs(address.sin_port);
    }
    // Closing the listener resets any connection still waiting in its backlog, which is what frees
    // a blocked exchange.
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string port_text() const { return std::to_string(m_port); }

private:
    // Declared before m_port, so it is created first; the constructor body relies on it being
    // ready.
    int m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t m_port = 0;
};

// ---- port text ----

TEST(BackendPort, UnsetOrNotUtf8GivesTheDefault) {
    // The constant is checked as well as the fallback, so both must stay the same text.
    EXPECT_EQ(tornavel::DEFAULT_BACKEND_PORT, "8420");
    {
        // An unset variable falls back to the default, exactly like the byte sequences below that
        // the test treats as not UTF-8.
        scoped_env unset(PORT_VARIABLE, std::nullopt);
        EXPECT_EQ(tornavel::backend_port(), "8420");
    }
    for (const char* not_utf8 : {"\xff", "84\xc0\xaf", "\xed\xa0\x80", "8420\xe2\x82"}) {
        // A new scope for each value, so the variable is restored before the next one is set.
        scoped_env set(PORT_VARIABLE, not_utf8);
        EXPECT_EQ(tornavel::backend_port(), "8420");
    }
}

// Whatever valid UTF-8 text is set comes back byte for byte, without trimming or a numeric check,
// including empty text, spaces, a sign and letters.
TEST(BackendPort, AnyUtf8ValueIsTakenUnchangedAndReadAfresh) {
    for (const char* value : {"", " 8420 ", "9000", "abc", "+08420", "\xc3\xa9"}) {
        // Setting a new value in each pass and expecting it back shows that backend_port reads the
        // environment at every call and keeps no cached value.
        scoped_env set(PORT_VARIABLE, value);
        EXPECT_EQ(tornavel::backend_port(), value);
    }
}

// The empty port is taken as is (see above) but then reaches nothing, so every higher call reports
// failure rather than using the default.
TEST(BackendPort, EmptyTextReachesNothing) {
    scoped_env empty(PORT_VARIABLE, "");
    EXPECT_FALSE(tornavel::backend_up());
    EXPECT_FALSE(tornavel::local_http("GET", "health"));
    EXPECT_FALSE(tornavel::running_build());
    EXPECT_FALSE(tornavel::backend_settings());
    EXPECT_FALSE(tornavel::save_backend_setting("auto_update", true));
}

// ---- address resolution and probes ----

TEST_F(BackendHttp, PortTextsThatReachTheBackend) {
    // Leading zeros and a single plus sign are accepted: for port 5000 the texts are "5000",
    // "05000", "+5000", "+0005000" and thirty zeros followed by "5000".
    const auto p = server.port_text();
    for (const auto& text : {p, "0" + p, "+" + p, "+000" + p, std::string(30, '0') + p}) {
        SCOPED_TRACE(text);
        scoped_env set(PORT_VARIABLE, text);
        // Connections are counted relative to the total before the probe, so each pass must add
        // exactly a new one.
        const auto before = server.connection_count();
        EXPECT_TRUE(tornavel::backend_up());
        EXPECT_TRUE(server.wait_for_connections(before + 1));
    }
}

TEST_F(BackendHttp, PortTextsThatReachNothing) {
    const auto p = server.port_text();
    // The first group would reach the server through a bare numeric-service lookup.
    const std::vector<std::string> texts = {
        " " + p, "\t" + p, std::to_string(server.port() + 65536), std::to_string(server.port() + 65536ull * 65536),
        p + " ", "-" + p, "++" + p, "+-" + p, "+", "-0", p + "a", p.substr(0, 1) + "a" + p.substr(1),
        p + ":", ":" + p, p + ":" + p, p + "0", "65536", "99999999999999999999", "0x" + p, "\xd9\xa0" + p,
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        scoped_env set(PORT_VARIABLE, text);
        EXPECT_FALSE(tornavel::backend_up());
        EXPECT_FALSE(tornavel::local_http("GET", "health"));
    }
    // These fixed texts do not involve this server's port; they only show the probe fails for each
    // form.
    for (const char* text : {"", "-1", " 8420", "84a0", "65536", ":"}) {
        scoped_env set(PORT_VARIABLE, text);
        EXPECT_FALSE(tornavel::backend_up()) << testing::PrintToString(text);
    }
    // After every text has been tried, the server must still have seen no connection at all.
    EXPECT_FALSE(server.wait_for_connections(1, 100ms));
}

// The reply is set only to show the probe never reads it.
TEST_F(BackendHttp, ProbeOpensAndClosesWithoutSendingAnything) {
    answer(http_reply(200, "unused"));
    EXPECT_TRUE(tornavel::backend_up());
    ASSERT_TRUE(server.wait_for_connections(1));
    EXPECT_FALSE(server.wait_for_connections(2, 100ms));
    // One connection with an empty recorded request: the probe connects and closes without writing
    // a byte.
    EXPECT_EQ(server.requests(), std::vector<std::string>{""});
}

TEST(BackendProbe, NothingListeningIsDown) {
    scoped_env set(PORT_VARIABLE, std::to_string(test_support::free_port()));
    EXPECT_FALSE(tornavel::backend_up());
}

// Timed from before the call, so any pause after a first successful probe would push the span past
// 200 ms.
TEST_F(BackendHttp, WaitForUpMakesOneProbeWhenThePortAlreadyAccepts) {
    const auto start = std::chrono::steady_clock::now();
    tornavel::until_backend_up();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, 200ms) << "no pause follows a successful probe";
    ASSERT_TRUE(server.wait_for_connections(1));
    // Exactly one connection: a successful first probe ends the wait without a second try.
    EXPECT_FALSE(server.wait_for_connections(2, 100ms));
}

TEST(BackendProbe, WaitForDownMakesOneProbeWhenThePortIsClosed) {
    scoped_env set(PORT_VARIABLE, std::to_string(test_support::free_port()));
    const auto start = std::chrono::steady_clock::now();
    tornavel::until_backend_down();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "no pause follows a failing probe";
}

// The server is owned through a pointer so the helper thread can destroy it while the wait is
// running.
TEST(BackendProbe, WaitForDownProbesUntilThePortCloses) {
    auto server = std::make_unique<loopback_server>();
    scoped_env set(PORT_VARIABLE, server->port_text());
    // The thread waits until two probes have connected and then closes the server, so
    // until_backend_down must keep probing past at least two successful probes before it sees the
    // port closed.
    std::thread closer([&] {
        server->wait_for_connections(2);
        server.reset();
    });
    tornavel::until_backend_down();
    // Joined before the checks and before the pointer goes out of scope, since the thread holds
    // references to both.
    closer.join();
    EXPECT_FALSE(tornavel::backend_up());
}

// ---- the requests on the wire ----

TEST_F(BackendHttp, RequestBytesOfTheThreeExchanges) {
    // One answer serves all four exchanges; every request is HTTP/1.0 with Connection: close, so
    // each exchange uses its own connection.
    answer(http_reply(200, "{}"));
    const auto p = server.port_text();

    (void)tornavel::running_build();
    EXPECT_EQ(server.last_request(), "GET /health HTTP/1.0\r\nHost: 127.0.0.1:" + p + "\r\nConnection: close\r\n\r\n");

    (void)tornavel::backend_settings();
    EXPECT_EQ(server.last_request(),
              "GET /api/settings HTTP/1.0\r\nHost: 127.0.0.1:" + p + "\r\nConnection: close\r\n\r\n");

    EXPECT_TRUE(tornavel::save_backend_setting("auto_update", true));
    // Content-Length 20 is the byte count of {"auto_update":true}: one brace, 13 for the quoted
    // key, one colon, four for true, one brace; false adds one byte, giving 21 below.
    EXPECT_EQ(server.last_request(), "POST /api/settings HTTP/1.0\r\nHost: 127.0.0.1:" + p +
                                         "\r\nContent-Type: application/json\r\nContent-Length: 20\r\n"
                                         "Connection: close\r\n\r\n{\"auto_update\":true}");

    EXPECT_TRUE(tornavel::save_backend_setting("auto_update", false));
    EXPECT_EQ(server.last_request(), "POST /api/settings HTTP/1.0\r\nHost: 127.0.0.1:" + p +
                                         "\r\nContent-Type: application/json\r\nContent-Length: 21\r\n"
                                         "Connection: close\r\n\r\n{\"auto_update\":false}");
    // Four exchanges, four connections: none is reused.
    EXPECT_EQ(server.connection_count(), 4u);
}

// The Host header repeats the port text exactly as set, with its zeros or plus sign, not a
// normalised number.
TEST_F(BackendHttp, HostCarriesThePortTextAsSet) {
    answer(http_reply(200, "{}"));
    for (const auto& text : {"0" + server.port_text(), "+" + server.port_text()}) {
        scoped_env set(PORT_VARIABLE, text);
        (void)tornavel::running_build();
        EXPECT_EQ(server.last_request(),
                  "GET /health HTTP/1.0\r\nHost: 127.0.0.1:" + text + "\r\nConnection: close\r\n\r\n");
    }
}

// An empty body given explicitly differs from no body: the first request still carries
// Content-Type and Content-Length 0, while the call without a body sends neither header.
TEST_F(BackendHttp, BodyAndNoBody) {
    answer(http_reply(200));
    const auto host = "Host: 127.0.0.1:" + server.port_text() + "\r\n";
    // A slash is put in front of the path, so "a/b?c=d" becomes "/a/b?c=d" and an empty path
    // becomes "/".
    ASSERT_TRUE(tornavel::local_http("PUT", "a/b?c=d", std::string_view{}));
    EXPECT_EQ(server.last_request(), "PUT /a/b?c=d HTTP/1.0\r\n" + host +
                                         "Content-Type: application/json\r\nContent-Length: 0\r\n"
                                         "Connection: close\r\n\r\n");
    // Content-Length counts bytes, not characters: four ASCII bytes plus one two-byte character
    // give 6.
    ASSERT_TRUE(tornavel::local_http("POST", "x", "[\"\xc3\xa9\"]"));
    EXPECT_EQ(server.last_request(), "POST /x HTTP/1.0\r\n" + host +
                                         "Content-Type: application/json\r\nContent-Length: 6\r\n"
                                         "Connection: close\r\n\r\n[\"\xc3\xa9\"]");
    ASSERT_TRUE(tornavel::local_http("DELETE", ""));
    EXPECT_EQ(server.last_request(), "DELETE / HTTP/1.0\r\n" + host + "Connection: close\r\n\r\n");
}

// ---- parsing a reply ----

TEST(ParseHttpResponse, StatusTokensAndBodies) {
    // Each case pairs a raw reply with the parse it must give, or nothing. The status is the
    // second token split on white space; it takes one optional plus sign and leading zeros and
    // must lie in 0 to 65535. The head ends at the first CRLF CRLF and everything after it is the
    // body, whatever the headers say. For example 4294967496 is 2^32 + 200, which would read as
    // 200 if cut to 32 bits, so it must be rejected just like 65536.
    struct Case {
        std::string raw;
        std::optional<BackendReply> expected;
    };
    const auto ok = [](std::uint16_t status, std::string body = {}) {
        return std::optional<BackendReply>(BackendReply{status, std::move(body)});
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK\r\n\r\n", ok(200)},
        {"HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n", ok(204)},
        {"HTTP/1.0 200 OK\r\n\r\nhello", ok(200, "hello")},
        {"HTTP/1.0 200\r\n\r\n", ok(200)},
        {"X 0\r\n\r\n", ok(0)},
        {"HTTP/1.0 +200 OK\r\n\r\n", ok(200)},
        {"HTTP/1.0 0200 OK\r\n\r\n", ok(200)},
        {"HTTP/1.0 000000000000000000200 OK\r\n\r\n", ok(200)},
        {"HTTP/1.0 65535 OK\r\n\r\n", ok(65535)},
        {"HTTP/1.0 -200 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 65536 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 4294967496 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 20O OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 + OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 - OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 ++200 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 0x10 OK\r\n\r\n", std::nullopt},
        {"HTTP/1.0 2\xd9\xa0\xd9\xa0 OK\r\n\r\n", std::nullopt},  // Arabic-Indic digits
        // Only the protocol version on the status line: the next header's name is the token.
        {"HTTP/1.0\r\nServer: x\r\n\r\n", std::nullopt},
        {"HTTP/1.0\r\n\r\n", std::nullopt},
        {"\r\n\r\n", std::nullopt},
        {"", std::nullopt},
        {"HTTP/1.0 200 OK\n\nbody", std::nullopt},
        {"HTTP/1.0 200 OK\r\n\r", std::nullopt},
        // Any white space separates tokens, leading white space gives no token, the first is not read.
        {"  \r\n\tHTTP/1.0   200 OK\r\n\r\n", ok(200)},
        {"HTTP/1.0\x0b" "200\x0c" "OK\r\n\r\n", ok(200)},
        {"HTTP/1.0\xc2\xa0" "201\xe3\x80\x80OK\r\n\r\n", ok(201)},      // U+00A0, U+3000
        {"HTTP/1.0\xe2\x80\xa8" "202\r\n\r\n", ok(202)},                 // U+2028
        {"HTTP/1.0\xe2\x80\x8b" "200\r\n\r\n", std::nullopt},            // U+200B is no white space
        {"garbage 404\r\n\r\n", ok(404)},
        {"\xc3\xa9 200\r\n\r\n", ok(200)},
        // The body is every byte after the first blank line, headers notwithstanding.
        {"HTTP/1.0 200 OK\r\n\r\n\r\n", ok(200, "\r\n")},
        {"HTTP/1.0 200 OK\r\n\r\na\r\n\r\nb", ok(200, "a\r\n\r\nb")},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         ok(200, "5\r\nhello\r\n0\r\n\r\n")},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhello", ok(200, "hello")},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\nhi", ok(200, "hi")},
        {std::string("HTTP/1.0 200 OK\r\n\r\n\0x", 21), ok(200, std::string("\0x", 2))},
        {"HTTP/1.0 200 OK\r\n\r\n\xff", std::nullopt},
        {"HTTP/1.0\xa0" "200 OK\r\n\r\n", std::nullopt},
    };
    // Each raw string is printed on failure, because several differ only in bytes that are
    // invisible in a plain message.
    for (const auto& c : cases) {
        const auto got = tornavel::parse_http_response(c.raw);
        EXPECT_EQ(describe(got), describe(c.expected)) << testing::PrintToString(c.raw);
    }
}

// ---- one exchange against a live backend ----

TEST_F(BackendHttp, ReplyInPiecesIsCollectedWhole) {
    reply_script script;
    // The blank line and a two-byte character are split across writes.
    script.pieces = {"HTTP/1.0 2", "00 OK\r\n\r", "\n{\"a\":\"\xc3", "\xa9\"}"};
    script.pause_between = 50ms;
    answer(script);
    EXPECT_EQ(describe(tornavel::local_http("GET", "x")), describe(BackendReply{200, "{\"a\":\"\xc3\xa9\"}"}));
}

TEST_F(BackendHttp, EachReadHasItsOwnTimeOutNotTheExchange) {
    reply_script script;
    // Two gaps of 800 ms; the exchange succeeds only if the read limit restarts after every piece
    // that arrives.
    script.pieces = {"HTTP/1.0 200 OK\r\n", "\r\n", "late"};
    script.pause_between = 800ms;  // 1.6 s in all, each gap under the 1.5 s read limit
    answer(script);
    EXPECT_EQ(describe(tornavel::local_http("GET", "x")), describe(BackendReply{200, "late"}));
}

TEST_F(BackendHttp, BackendThatKeepsTheConnectionOpenGivesNothing) {
    // The reply is complete, but the connection stays open for 10 s; since the end of the reply is
    // only known when the connection closes, the exchange waits until a read times out and gives
    // nothing.
    auto script = http_reply(200, "{\"build\":{}}");
    script.hold_open = 10s;
    answer(script);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tornavel::local_http("GET", "health"));
    // The 5 s bound shows the client gives up after its own time-out rather than waiting out the
    // 10 s hold.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(BackendHttp, ReplyThatKeepsTricklingGivesNothingAtTheDeadline) {
    reply_script script;
    // Each byte well inside the read time-out, the whole reply a minute long.
    const std::string raw = "HTTP/1.0 200 OK\r\n\r\n" + std::string(300, 'a');
    for (const char byte : raw) script.pieces.emplace_back(1, byte);
    script.pause_between = 200ms;
    answer(script);
    // Run on its own thread, so a missing overall deadline shows up as a failed wait rather than
    // blocking the whole test run.
    auto call = std::async(std::launch::async, [] { return tornavel::local_http("GET", "health"); });
    // 30 s is well below the trickle's 64 s, so a ready result can only come from a deadline on
    // the whole exchange.
    ASSERT_EQ(call.wait_for(30s), std::future_status::ready) << "the exchange has no deadline";
    EXPECT_EQ(describe(call.get()), "nothing");
}

TEST_F(BackendHttp, UnusableRepliesGiveNothing) {
    const std::vector<reply_script> unusable = {
        reply(""),                                        // closed unanswered
        reply("HTTP/1.0 200 OK\r\n"),                     // closed inside the head
        reply("HTTP/1.0 200 OK\n\n{}"),
        reply("HTTP/1.0 OK\r\n\r\n"),
        reply("HTTP/1.0 200 OK\r\n\r\n\xff"),             // body not UTF-8
        reply("HTTP/1.0 200 OK\r\nX: \xc0\xaf\r\n\r\n"),  // head not UTF-8
        reply("HTTP/1.0 200 OK\r\n\r\n\xe2\x82"),         // cut inside a character
    };
    // The same server gets each script in turn, and each exchange opens a new connection that sees
    // the newest script.
    for (const auto& script : unusable) {
        answer(script);
        EXPECT_FALSE(tornavel::local_http("GET", "x")) << testing::PrintToString(script.pieces);
    }
}

TEST_F(BackendHttp, ReplySizeCap) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    // The cap counts the whole reply, head included: a 19-byte head leaves room for the cap minus
    // 19 bytes of body, and one byte more makes the exchange give nothing.
    const auto at_cap = head + std::string(tornavel::MAX_BACKEND_REPLY_BYTES - head.size(), 'a');
    answer(reply(at_cap));
    const auto got = tornavel::local_http("GET", "x");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body.size(), tornavel::MAX_BACKEND_REPLY_BYTES - head.size());

    answer(reply(at_cap + "a"));
    EXPECT_FALSE(tornavel::local_http("GET", "x"));
}

TEST(LocalHttp, NothingListeningGivesNothing) {
    // The port comes from free_port, where nothing is expected to listen, so the connect is
    // refused.
    scoped_env set(PORT_VARIABLE, std::to_string(test_support::free_port()));
    EXPECT_FALSE(tornavel::local_http("GET", "health"));
}

// Runs one exchange against a listener that never accepts. An exchange still blocked after 30 s
// has no time-out (its own bounds are below 2 s; the rest is room for a loaded machine): it is
// failed and set free by closing the listener, which resets the connection.
std::optional<BackendReply> exchange_with_silent_backend(std::function<std::optional<BackendReply>()> exchange) {
    // Held by pointer so the time-out branch can close the listener early and free the blocked
    // exchange.
    auto silent = std::make_unique<SilentListener>();
    scoped_env set(PORT_VARIABLE, silent->port_text());
    auto call = std::async(std::launch::async, std::move(exchange));
    if (call.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "the exchange did not time out";
        silent.reset();
    }
    // Reached either way: after the reset, the reset connection makes the exchange return, so
    // get() does not block.
    return call.get();
}

TEST(LocalHttp, BackendThatNeverAnswersGivesNothing) {
    EXPECT_FALSE(exchange_with_silent_backend([] { return tornavel::local_http("GET", "health"); }));
}

TEST(LocalHttp, WriteThatStallsGivesNothing) {
    // Nobody reads, so a body larger than the socket buffers stalls the write.
    EXPECT_FALSE(exchange_with_silent_backend([] {
        // 32 MiB of spaces, far larger than the socket buffers, so the write blocks once they
        // fill.
        const std::string body(32 * 1024 * 1024, ' ');
        return tornavel::local_http("POST", "x", body);
    }));
}

// ---- the build of a running backend ----

TEST_F(BackendHttp, RunningBuildFromHealthBodies) {
    // A reply with the wrong shape at the top level gives nothing. Inside "build", a missing or
    // non-string field takes a default: edition "full" and no version. The 404 and 500 cases still
    // give a build with these defaults. Empty strings are kept as they are, JSON escapes are
    // decoded to UTF-8, white space around the document is allowed, and trailing content, a
    // trailing comma or a leading byte-order mark make the body unusable.
    struct Case {
        int status;
        std::string body;
        std::optional<tornavel::RunningBuild> expected;
    };
    using tornavel::RunningBuild;
    const std::vector<Case> cases = {
        {200, R"({"build":{"edition":"zarn","version":"0.5.4"}})", RunningBuild{"zarn", "0.5.4"}},
        {200, " \r\n\t{\"build\":{\"edition\":\"zarn\"}}\n ", RunningBuild{"zarn", std::nullopt}},
        {200, R"({"build":{"version":"1.0.0"},"other":[1,2]})", RunningBuild{"full", "1.0.0"}},
        {404, R"({"build":{}})", RunningBuild{"full", std::nullopt}},
        {500, R"({"build":{}})", RunningBuild{"full", std::nullopt}},
        {200, R"({"build":null})", RunningBuild{"full", std::nullopt}},
        {200, R"({"build":"zarn"})", RunningBuild{"full", std::nullopt}},
        {200, R"({"build":["edition","zarn"]})", RunningBuild{"full", std::nullopt}},
        {200, R"({"build":{"edition":"","version":""}})", RunningBuild{"", ""}},
        {200, R"({"build":{"edition":7,"version":null}})", RunningBuild{"full", std::nullopt}},
        {200, R"({"build":{"edition":" Zarn\u00e9","version":"v1"}})", RunningBuild{" Zarn\xc3\xa9", "v1"}},
        {200, R"([{"build":{}}])", std::nullopt},
        {200, R"({"edition":"zarn"})", std::nullopt},
        {200, R"({"build":{}} {})", std::nullopt},
        {200, R"({"build":{}}x)", std::nullopt},
        {200, "\xef\xbb\xbf{\"build\":{}}", std::nullopt},
        {200, "", std::nullopt},
        {200, "null", std::nullopt},
        {200, R"({"build":{},})", std::nullopt},
    };
    // Prints a missing version as absent, so it cannot be confused with an empty version string.
    const auto show = [](const std::optional<RunningBuild>& b) {
        if (!b) return std::string("nothing");
        return "edition \"" + b->edition + "\", version " + (b->version ? "\"" + *b->version + "\"" : "absent");
    };
    for (const auto& c : cases) {
        answer(http_reply(c.status, c.body));
        EXPECT_EQ(show(tornavel::running_build()), show(c.expected)) << c.status << " " << c.body;
    }
}

TEST(RunningBuild, NothingListeningGivesNothing) {
    scoped_env set(PORT_VARIABLE, std::to_string(test_support::free_port()));
    EXPECT_FALSE(tornavel::running_build());
}

// ---- settings ----

TEST_F(BackendHttp, SettingsAnswers) {
    // Only status 200 with exactly one JSON document gives settings; any JSON value counts,
    // including null, false, a string or an array, with white space allowed around it.
    struct Case {
        int status;
        std::string body;
        std::optional<fw::json> expected;
    };
    const std::vector<Case> cases = {
        {200, R"({"auto_update":true})", fw::json{{"auto_update", true}}},
        {200, "null", fw::json(nullptr)},
        {200, " [1,\"a\"]\r\n", fw::json::array({1, "a"})},
        {200, "false", fw::json(false)},
        {200, "\"text\"", fw::json("text")},
        {204, "", std::nullopt},
        {204, "{}", std::nullopt},
        {201, "{}", std::nullopt},
        {500, R"({"auto_update":true})", std::nullopt},
        {200, "hello", std::nullopt},
        {200, "", std::nullopt},
        {200, "{} {}", std::nullopt},
    };
    for (const auto& c : cases) {
        answer(http_reply(c.status, c.body));
        const auto got = tornavel::backend_settings();
        // Presence is compared first, and the values only when both exist, so that an unexpected
        // nothing reports a mismatch and does not dereference an empty optional.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.status << " " << c.body;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.status << " " << c.body;
        }
    }
}

TEST_F(BackendHttp, SaveSettingNeedsStatus200) {
    // Only 200 counts as saved; the body is never read, and other 2xx codes fail as well.
    for (const auto& [status, saved] : std::vector<std::pair<int, bool>>{{200, true}, {201, false}, {204, false},
                                                                         {400, false}, {500, false}}) {
        answer(http_reply(status, "ignored"));
        EXPECT_EQ(tornavel::save_backend_setting("auto_update", true), saved) << status;
    }
    // A reply that cannot be parsed gives false rather than an error.
    answer(reply("not http"));
    EXPECT_FALSE(tornavel::save_backend_setting("auto_update", true));
}

TEST(SaveBackendSetting, NothingListeningGivesFalse) {
    scoped_env set(PORT_VARIABLE, std::to_string(test_support::free_port()));
    EXPECT_FALSE(tornavel::save_backend_setting("auto_update", true));
}

// ---- until_answered ----

TEST(UntilAnswered, ZeroAttemptsNeverProbes) {
    int calls = 0;
    // Zero attempts return nothing without calling the function even once, although it would have
    // answered at once.
    const auto answer = tornavel::until_answered(0, 10s, [&] {
        ++calls;
        return std::optional<int>(1);
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(calls, 0);
}

TEST(UntilAnswered, PausesBetweenTriesButNotAfterTheLast) {
    std::vector<std::chrono::steady_clock::time_point> calls;
    // Three failing calls need two pauses: each gap between calls is at least the pause, and the
    // return after the last call comes within less than one pause.
    const auto pause = 60ms;
    const auto answer = tornavel::until_answered(3, pause, [&] {
        calls.push_back(std::chrono::steady_clock::now());
        return std::optional<std::string>();
    });
    const auto returned = std::chrono::steady_clock::now();
    EXPECT_FALSE(answer);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_GE(calls[1] - calls[0], pause);
    EXPECT_GE(calls[2] - calls[1], pause);
    EXPECT_LT(returned - calls[2], pause);
}

TEST(UntilAnswered, GivesTheFirstAnswer) {
    int calls = 0;
    // The first non-empty answer ends the loop, so with 5 attempts allowed only 2 calls are made.
    const auto answer = tornavel::until_answered(5, 1ms, [&]() -> std::optional<int> {
        ++calls;
        return calls == 2 ? std::optional<int>(42) : std::nullopt;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(calls, 2);
}

TEST_F(BackendHttp, SettingsWaitWithOneAttemptMakesOneRequest) {
    // A 204 gives no settings, so the one attempt fails; the 10 s pause is never taken because no
    // attempt follows, and the 5 s bound confirms it.
    answer(http_reply(204));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tornavel::until_answered(1, 10s, tornavel::backend_settings));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(server.connection_count(), 1u);

    // Zero attempts make no request, so the count stays at one.
    EXPECT_FALSE(tornavel::until_answered(0, 10s, tornavel::backend_settings));
    EXPECT_FALSE(server.wait_for_connections(2, 100ms));
}

TEST_F(BackendHttp, SettingsWaitEndsWithANullAnswer) {
    std::atomic<int> requests = 0;
    // The first two requests get 503 and the third gets 200 with the body null.
    server.respond([&](const std::string&) { return ++requests < 3 ? http_reply(503) : http_reply(200, "null"); });
    const auto answer = tornavel::until_answered(5, 10ms, tornavel::backend_settings);
    ASSERT_TRUE(answer);
    // A JSON null counts as an answer because the optional is filled, so the wait stops after the
    // third request.
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(server.connection_count(), 3u);
}

}  // namespace
