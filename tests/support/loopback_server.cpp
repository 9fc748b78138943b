#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fw/decimal.hpp>

namespace test_support {
namespace {

using namespace std::chrono_literals;

// A connection whose request never completes is answered after this anyway.
constexpr auto REQUEST_READ_LIMIT = 5s;

class fd_guard {
public:
    // Closes the descriptor on scope exit, so every return in serve closes the connection.
    explicit fd_guard(int fd) : m_fd(fd) {}
    ~fd_guard() {
        if (m_fd >= 0) ::close(m_fd);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Waits until `fd` is readable (true) or the server stops or `limit` passes (false).
bool readable_before_stop(int fd, int stop_fd, std::chrono::milliseconds limit) {
    // A fixed deadline is kept and the time left recomputed each pass, so an interrupted poll does
    // not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // Rounded up, so that less than a millisecond left still polls once instead of returning
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The stop pipe becomes readable, at end of file, once its write end closes.
        pollfd watched[2] = {{stop_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(watched, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout, a poll error or any event on the stop pipe, even alongside data, counts as
        // not readable, so a stop always wins.
        if (ready <= 0 || watched[0].revents != 0) return false;
        // Any event, hang-up and error included, counts as readable; the recv that follows then
        // sees the end or the failure.
        if (watched[1].revents != 0) return true;
    }
}

// Sleeps for `pause` unless the server stops first; false when it stopped.
bool pause_unless_stopped(int stop_fd, std::chrono::milliseconds pause) {
    // A zero or negative pause returns at once without polling.
    if (pause.count() <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + pause;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd watched{stop_fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Any event on the stop pipe, or a poll error, ends the pause early.
        if (ready != 0) return false;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Bytes the request still owes once its head is in: its Content-Length, or none.
std::size_t declared_body_length(std::string_view head) {
    const auto lowered = lower(head);
    // The leading CRLF keeps the match off the request line; "\r\ncontent-length:" is 17
    // characters, so pos starts just after the colon.
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    std::size_t pos = at + 17;
    while (pos < lowered.size() && (lowered[pos] == ' ' || lowered[pos] == '\t')) ++pos;
    // The value runs to the first non-digit; no digits or a failed parse count as 0, e.g.
    // "Content-Length: 12" gives 12 and "Content-Length: x" gives 0.
    const auto end = std::min(lowered.find_first_not_of("0123456789", pos), lowered.size());
    return fw::parse_decimal<std::size_t>(std::string_view(lowered).substr(pos, end - pos)).value_or(0);
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE instead of raising SIGPIPE
        // in the test process.
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // On an error or a zero-byte send the rest is dropped without a report.
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

bool loopback_server::complete(std::string_view request) {
    // Complete once the blank line ending the head is in and the bytes after it reach the declared
    // length, e.g. a head ending at offset 40 with "Content-Length: 5" needs at least 49 bytes.
    const auto head_end = request.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return false;
    return request.size() - (head_end + 4) >= declared_body_length(request.substr(0, head_end));
}


reply_script reply(std::string raw) {
    reply_script script;
    script.pieces.push_back(std::move(raw));
    return script;
}

reply_script http_reply(int status, std::string body) {
    // A bare HTTP/1.0 status line with "X" as the reason phrase and no headers; the body ends when
    // the connection closes.
    return reply("HTTP/1.0 " + std::to_string(status) + " X\r\n\r\n" + std::move(body));
}

// Delegates with an empty responder, so connections are read and recorded but get no reply until
// respond is called.
loopback_server::loopback_server(std::uint16_t port) : loopback_server(responder{}, port) {}

loopback_server::loopback_server(responder respond, std::uint16_t port) : m_respond(std::move(respond)) {
    int stop_pipe[2];
    // The pipe carries no data: closing its write end is the only signal it gives.
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_stop_read = stop_pipe[0];
    m_stop_write = stop_pipe[1];

    // Non-blocking, so accept4 in the inner loop fails once the backlog is empty instead of
    // blocking.
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to loopback only; port 0 lets the system choose, and getsockname reads back the port
    // actually bound.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // Each call runs only if the one before succeeded; errno is saved before the closes can change
    // it.
    if (m_listen_fd < 0 || ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 64) != 0 ||
        ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        if (m_listen_fd >= 0) ::close(m_listen_fd);
        ::close(m_stop_read);
        ::close(m_stop_write);
        throw std::runtime_error("loopback server cannot listen on port " + std::to_string(port) + ": errno " +
                                 std::to_string(error));
    }
    m_port = ntohs(address.sin_port);
    // Started last, once every descriptor the thread uses is set.
    m_acceptor = std::thread([this] { accept_loop(); });
}

loopback_server::~loopback_server() {
    // Closing the write end wakes every thread waiting on the read end.
    ::close(m_stop_write);
    // The acceptor is joined before the connection list is taken, so no thread is added after the
    // swap.
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        // The threads are swapped out under the lock and joined outside it, so serve threads can
        // still take m_mutex to record their requests.
        connections.swap(m_connections);
    }
    for (auto& connection : connections) connection.join();
    ::close(m_listen_fd);
    ::close(m_stop_read);
}

void loopback_server::respond(responder respond) {
    std::lock_guard lock(m_mutex);
    // Each serve copies the responder once at its start, so only connections served after this see
    // the new one.
    m_respond = std::move(respond);
}

void loopback_server::respond_always(reply_script script) {
    // The script is held in the closure and returned for every request.
    respond([script = std::move(script)](const std::string&) { return script; });
}

std::size_t loopback_server::connection_count() const {
    std::lock_guard lock(m_mutex);
    // Counts accepted connections, those that have sent nothing yet included, since a slot is
    // added at accept time.
    return m_requests.size();
}

bool loopback_server::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // m_accepted is notified by the acceptor after each slot is added.
    return m_accepted.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::vector<std::string> loopback_server::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string loopback_server::last_request() const {
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? std::string{} : m_requests.back();
}

void loopback_server::accept_loop() {
    // The 24-hour limit only bounds one poll; the loop ends when the stop pipe becomes readable.
    while (readable_before_stop(m_listen_fd, m_stop_read, std::chrono::hours(24))) {
        while (true) {
            // Takes every pending connection on each wake-up; any failure, EAGAIN on the
            // non-blocking socket included, goes back to the poll.
            const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            std::lock_guard lock(m_mutex);
            // The slot index is fixed before the thread starts, so each connection writes only its
            // own entry.
            const auto index = m_requests.size();
            m_requests.emplace_back();
            m_connections.emplace_back([this, fd, index] { serve(fd, index); });
            m_accepted.notify_all();
        }
    }
}

void loopback_server::serve(int raw_fd, std::size_t index) {
    const fd_guard fd(raw_fd);
    responder respond;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock so that a later respond call cannot change the reply in the middle
        // of a connection.
        respond = m_respond;
    }

    std::string request;
    const auto read_deadline = std::chrono::steady_clock::now() + REQUEST_READ_LIMIT;
    while (!complete(request)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(read_deadline - std::chrono::steady_clock::now());
        // Reading stops at the deadline or on a stop; a partial request is still answered.
        if (!readable_before_stop(fd.get(), m_stop_read, left)) break;
        char chunk[16 * 1024];
        // MSG_DONTWAIT keeps recv from blocking when poll woke for something other than data;
        // EAGAIN then loops back.
        const auto got = ::recv(fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        request.append(chunk, static_cast<std::size_t>(got));
        std::lock_guard lock(m_mutex);
        // The request so far is stored after each chunk, so tests can see a request that never
        // completes.
        m_requests[index] = request;
    }
    // With no responder the connection closes right after reading, without a reply.
    if (!respond) return;

    const auto script = respond(request);
    for (std::size_t i = 0; i < script.pieces.size(); ++i) {
        // Pauses come only between pieces, not before the first; a stop during a pause drops the
        // remaining pieces.
        if (i > 0 && !pause_unless_stopped(m_stop_read, script.pause_between)) return;
        send_all(fd.get(), script.pieces[i]);
    }
    // Keeps the socket open for hold_open after the last piece unless stopped; fd_guard then
    // closes it.
    pause_unless_stopped(m_stop_read, script.hold_open);
}

}  // namespace test_support
