#include "src/sidecar/backend_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>

#include <fw/decimal.hpp>
#include <fw/unicode.hpp>
#include <fw/unique_fd.hpp>

namespace tornavel {
namespace {

using namespace std::chrono_literals;

using exchange_clock = std::chrono::steady_clock;

// "127.0.0.1:{port text}": where the backend listens, and the Host value of every request.
std::string backend_address(std::string_view port_text) {
    std::string address("127.0.0.1:");
    address += port_text;
    return address;
}

// 127.0.0.1 at the port, exactly when the text is a decimal number from 0 to 65535
// (leading zeros and one leading "+" allowed); nothing for any other text.
std::optional<sockaddr_in> resolve_backend_address(std::string_view port_text) {
    const auto port = fw::parse_decimal<std::uint16_t>(port_text, fw::decimal_sign::plus);
    if (!port) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits for a connect in progress to finish, however often signals interrupt the wait.
bool connected_before(int fd, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, POLLOUT, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

// With nothing listening, a connect to a port in the ephemeral range can be given that very
// port as its source and meet itself; that is no backend.
bool connected_to_itself(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_length = sizeof local;
    socklen_t peer_length = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
        return true;
    return local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr;
}

// A TCP connection to the backend at `port_text`, made within `timeout`; nothing when the text
// does not resolve, the connection is refused or it is not made in time. The socket is left
// non-blocking.
std::optional<fw::unique_fd> connect_to_backend(std::string_view port_text, std::chrono::milliseconds timeout) {
    const auto address = resolve_backend_address(port_text);
    if (!address) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    fw::unique_fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return std::nullopt;
    const auto* target = reinterpret_cast<const sockaddr*>(&*address);
    if (::connect(socket.get(), target, sizeof *address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
        if (!connected_before(socket.get(), deadline)) return std::nullopt;
    }
    if (connected_to_itself(socket.get())) return std::nullopt;
    return socket;
}

constexpr auto PROBE_CONNECT_TIMEOUT = 300ms;
constexpr auto PROBE_PAUSE = 200ms;
constexpr int DOWN_PROBES = 25;
constexpr int UP_PROBES = 50;

// Probes until the port is in the wanted state; every probe that finds it otherwise is followed
// by a pause, the last one too.
void until_backend(bool wanted_up, int probes) {
    for (int probe = 0; probe < probes; ++probe) {
        if (backend_up() == wanted_up) return;
        std::this_thread::sleep_for(PROBE_PAUSE);
    }
}

constexpr auto CONNECT_TIMEOUT = 500ms;
constexpr std::chrono::microseconds READ_TIMEOUT = 1500ms;
constexpr std::chrono::microseconds WRITE_TIMEOUT = 500ms;
// Connect, write and read together. An honest backend answers in well under a second even on a
// loaded machine; this ends one that keeps a reply trickling in, one byte inside every read time-out.
constexpr auto EXCHANGE_DEADLINE = 5s;

timeval as_timeval(std::chrono::microseconds span) {
    return timeval{.tv_sec = static_cast<time_t>(span.count() / 1'000'000),
                   .tv_usec = static_cast<suseconds_t>(span.count() % 1'000'000)};
}

bool set_timeout(int fd, int option, std::chrono::microseconds span) {
    const timeval timeout = as_timeval(span);
    return ::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout) == 0;
}

// From here on each read and write blocks for at most its own time-out.
bool make_blocking_with_timeouts(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
           set_timeout(fd, SO_RCVTIMEO, READ_TIMEOUT) && set_timeout(fd, SO_SNDTIMEO, WRITE_TIMEOUT);
}

// Narrows the next read's or write's time-out to what is left of the exchange; false once nothing is.
bool within_deadline(int fd, int option, std::chrono::microseconds step, exchange_clock::time_point deadline) {
    const auto left = std::chrono::floor<std::chrono::microseconds>(deadline - exchange_clock::now());
    // A zero time-out would mean none at all.
    if (left.count() <= 0) return false;
    return left >= step || set_timeout(fd, option, left);
}

std::string request_text(std::string_view method, std::string_view path, std::string_view host,
                         std::optional<std::string_view> body) {
    std::string request;
    request.append(method).append(" /").append(path).append(" HTTP/1.0\r\n");
    request.append("Host: ").append(host).append("\r\n");
    if (body) {
        request.append("Content-Type: application/json\r\n");
        request.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
    }
    request.append("Connection: close\r\n\r\n");
    if (body) request.append(*body);
    return request;
}

// A write that times out (EAGAIN) or fails ends the exchange; a closed peer must not raise SIGPIPE.
bool send_all(int fd, std::string_view bytes, exchange_clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!within_deadline(fd, SO_SNDTIMEO, WRITE_TIMEOUT, deadline)) return false;
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Everything up to the backend's close, or nothing on an error, a read time-out, the deadline or
// an oversized reply.
std::optional<std::string> receive_all(int fd, exchange_clock::time_point deadline) {
    std::string reply;
    char chunk[16 * 1024];
    while (true) {
        if (!within_deadline(fd, SO_RCVTIMEO, READ_TIMEOUT, deadline)) return std::nullopt;
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return reply;
        if (reply.size() + static_cast<std::size_t>(got) > MAX_BACKEND_REPLY_BYTES) return std::nullopt;
        reply.append(chunk, static_cast<std::size_t>(got));
    }
}

// The token starting at or after `pos` in valid UTF-8, split at runs of white space; empty at the end.
std::string_view next_token(std::string_view text, std::size_t& pos) {
    std::size_t start = pos;
    while (start < text.size()) {
        std::size_t next = start;
        if (!fw::unicode::is_white_space(fw::unicode::next_scalar(text, next))) break;
        start = next;
    }
    std::size_t end = start;
    while (end < text.size()) {
        std::size_t next = end;
        if (fw::unicode::is_white_space(fw::unicode::next_scalar(text, next))) break;
        end = next;
    }
    pos = end;
    return text.substr(start, end - start);
}

// The body as exactly one JSON value, white space around it allowed and nothing else.
std::optional<fw::json> json_body(std::string_view body) {
    // The parser would skip a leading byte-order mark; it is not white space, so it is refused.
    if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto value = fw::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The path of a URL text: what follows the first "/" after its "://".
std::string_view url_path(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto slash = url.find('/', scheme_end + 3);
    return slash == std::string_view::npos ? std::string_view{} : url.substr(slash + 1);
}

const fw::json* text_member(const fw::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? &*member : nullptr;
}

}  // namespace

std::string backend_port() {
    const char* value = std::getenv("TORNAVEL_OVERLAY_PORT");
    if (!value || !fw::unicode::is_valid_utf8(value)) return std::string(DEFAULT_BACKEND_PORT);
    return value;
}

bool backend_up() {
    // The connection closes as the socket goes out of scope; nothing is sent or read.
    return connect_to_backend(backend_port(), PROBE_CONNECT_TIMEOUT).has_value();
}

void until_backend_down() { until_backend(false, DOWN_PROBES); }

void until_backend_up() { until_backend(true, UP_PROBES); }

std::optional<BackendReply> local_http(std::string_view method, std::string_view path,
                                       std::optional<std::string_view> body) {
    const auto deadline = exchange_clock::now() + EXCHANGE_DEADLINE;
    const auto socket = connect_to_backend(backend_port(), CONNECT_TIMEOUT);
    if (!socket || !make_blocking_with_timeouts(socket->get())) return std::nullopt;

    const auto host = backend_address(backend_port());
    if (!send_all(socket->get(), request_text(method, path, host, body), deadline)) return std::nullopt;

    const auto reply = receive_all(socket->get(), deadline);
    if (!reply || !fw::unicode::is_valid_utf8(*reply)) return std::nullopt;
    return parse_http_response(*reply);
}

std::optional<BackendReply> parse_http_response(std::string_view raw) {
    if (!fw::unicode::is_valid_utf8(raw)) return std::nullopt;
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    const auto head = raw.substr(0, head_end);

    std::size_t pos = 0;
    if (next_token(head, pos).empty()) return std::nullopt;  // the protocol version, never examined
    const auto status = fw::parse_decimal<std::uint16_t>(next_token(head, pos), fw::decimal_sign::plus);
    if (!status) return std::nullopt;
    return BackendReply{*status, std::string(raw.substr(head_end + 4))};
}

std::optional<RunningBuild> running_build() {
    const auto url = "http://" + backend_address(backend_port()) + "/health";
    // Whatever the status, a body naming the build is used.
    const auto reply = local_http("GET", url_path(url));
    if (!reply) return std::nullopt;
    const auto root = json_body(reply->body);
    if (!root || !root->is_object()) return std::nullopt;
    const auto build = root->find("build");
    if (build == root->end()) return std::nullopt;

    RunningBuild running{.edition = "full", .version = std::nullopt};
    if (const auto* edition = text_member(*build, "edition")) running.edition = edition->get<std::string>();
    if (const auto* version = text_member(*build, "version")) running.version = version->get<std::string>();
    return running;
}

std::optional<fw::json> backend_settings() {
    const auto reply = local_http("GET", "api/settings");
    if (!reply || reply->status != 200) return std::nullopt;
    return json_body(reply->body);
}

bool save_backend_setting(std::string_view key, bool value) {
    fw::json setting = fw::json::object();
    setting[std::string(key)] = value;
    // Compact form; a key that is not UTF-8 is written with replacement characters instead of throwing.
    const auto body = setting.dump(-1, ' ', false, fw::json::error_handler_t::replace);
    const auto reply = local_http("POST", "api/settings", body);
    return reply && reply->status == 200;
}

}  // namespace tornavel
