#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

// What the server does on one connection once it has read the request; no pieces closes it
// unanswered.
struct reply_script {
    std::vector<std::string> pieces;                // raw bytes, written in order
    std::chrono::milliseconds pause_between{0};     // before every piece but the first
    std::chrono::milliseconds hold_open{0};         // after the last piece, before closing
};

// The whole reply in one write, then close.
reply_script reply(std::string raw);

// A plain HTTP-style reply: "HTTP/1.0 {status} X\r\n\r\n{body}".
reply_script http_reply(int status, std::string body = {});

// A TCP server on 127.0.0.1 running on its own threads, one per connection. It reads each
// request (its head, then as many body bytes as its Content-Length says, or until the peer
// closes), records it, and answers with the script its responder gives for that request.
// Destruction ends held connections and pauses at once.
class loopback_server {
public:
    using responder = std::function<reply_script(const std::string& request)>;

    // Port 0 picks a free one. Throws std::runtime_error when it cannot listen.
    explicit loopback_server(std::uint16_t port = 0);
    explicit loopback_server(responder respond, std::uint16_t port = 0);
    ~loopback_server();
    loopback_server(const loopback_server&) = delete;
    loopback_server& operator=(const loopback_server&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string port_text() const { return std::to_string(m_port); }

    // For connections accepted from now on. Until set, connections are closed unanswered.
    void respond(responder respond);
    void respond_always(reply_script script);

    std::size_t connection_count() const;
    // True once at least `count` connections were accepted; false after `timeout` without.
    bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The raw bytes read on each connection, in the order the connections were accepted; a
    // connection still being read shows what has arrived so far. Empty for one that sent nothing.
    std::vector<std::string> requests() const;
    // The request of the most recent connection, or "" when there was none.
    std::string last_request() const;
    // Whether raw bytes of requests() hold a whole request: its head and all the body it declares.
    static bool complete(std::string_view request);

private:
    void accept_loop();
    void serve(int fd, std::size_t index);

    int m_listen_fd = -1;
    int m_stop_read = -1;   // readable (at EOF) once the server stops
    int m_stop_write = -1;
    std::uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_accepted;
    responder m_respond;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

}  // namespace test_support
