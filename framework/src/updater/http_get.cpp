#include "updater/http_get.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>

#include "fw/decimal.hpp"
#include "updater/roots_on_demand.hpp"
#include "gtk/glib_ptr.hpp"

namespace fw::updater_detail {
namespace {

using detail::gerror_ptr;
using detail::gobject_ptr;
using detail::message_of;

// To connect, and between two pieces of a response.
constexpr guint io_timeout_seconds = 30;
// A transfer slower than this for this long has stalled.
constexpr std::uint64_t low_speed_bytes_per_second = 100;
constexpr std::chrono::seconds low_speed_time{60};
constexpr int max_redirects = 10;
// What one read asks for: large enough that a fast download costs few calls and callbacks.
constexpr std::size_t read_size = 256 * 1024;

struct uri_deleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using uri_ptr = std::unique_ptr<GUri, uri_deleter>;

bool is_success(guint status) { return status >= 200 && status <= 299; }
bool is_redirect(guint status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::optional<std::string> trusted_roots_file(const http_request& request) {
    if (request.root_certificate) return request.root_certificate->string();
    const char* from_environment = std::getenv("SSL_CERT_FILE");
    if (from_environment && *from_environment) return std::string(from_environment);
    return std::nullopt;
}

// Cancels the transfer when its deadline passes; ends early when the transfer does.
class deadline_watch {
public:
    deadline_watch(GCancellable* cancellable, std::optional<std::chrono::seconds> limit) {
        if (!limit) return;
        m_thread = std::jthread([this, cancellable, limit = *limit](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, stop, limit, [] { return false; }); stop.stop_requested()) return;
            m_passed = true;
            g_cancellable_cancel(cancellable);
        });
    }
    bool passed() const { return m_passed.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::atomic<bool> m_passed = false;
    std::jthread m_thread;  // last: stopped and joined before the rest goes
};

// The body so far. Sized once from Content-Length when there is one; read into directly.
class body_buffer {
public:
    explicit body_buffer(std::optional<std::uint64_t> announced) {
        if (announced) m_bytes.resize(static_cast<std::size_t>(*announced));
    }
    std::size_t size() const { return m_size; }
    // Room for up to `wanted` more bytes at the end; grows only for a body of unknown length.
    std::span<std::uint8_t> room(std::size_t wanted) {
        if (m_bytes.size() - m_size < wanted) m_bytes.resize(std::max(m_bytes.size() * 2, m_size + wanted));
        return {m_bytes.data() + m_size, wanted};
    }
    void grew(std::size_t count) { m_size += count; }
    package_bytes take() && {
        m_bytes.resize(m_size);
        return std::move(m_bytes);
    }

private:
    package_bytes m_bytes;
    std::size_t m_size = 0;
};

// A resumed TLS session skips the handshake's certificate check, and the process-wide session cache
// may hold one made under other trusted roots: the chain is checked against these roots every time.
bool trusted_peer(SoupMessage* message, GTlsDatabase* database, GCancellable* cancellable) {
    GTlsCertificate* peer = soup_message_get_tls_peer_certificate(message);
    if (!peer || soup_message_get_tls_peer_certificate_errors(message) != 0) return false;
    GError* raw = nullptr;
    const GTlsCertificateFlags flags =
        g_tls_database_verify_chain(database, peer, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, nullptr, nullptr,
                                    G_TLS_DATABASE_VERIFY_NONE, cancellable, &raw);
    const gerror_ptr failure(raw);
    return !failure && flags == 0;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return parse_decimal<std::uint64_t>(value);
}

result<http_response> http_get(const http_request& request, const body_callback& on_chunk) {
    // No content decoder: the body arrives as sent, so Content-Length is its size.
    auto session = gobject_ptr<SoupSession>::adopt(
        soup_session_new_with_options("timeout", io_timeout_seconds, "user-agent", "fw-updater", nullptr));
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    // Without roots of our own the session keeps the system's store, which glib-networking loads (its
    // module and every system certificate, some 6 MiB) when a first connection needs it, and roots of
    // our own are read at their first check too: a check whose endpoint cannot be reached pays for
    // neither. trusted_peer() takes the system's store itself.
    gobject_ptr<GTlsDatabase> database;
    if (auto roots = trusted_roots_file(request)) {
        database = roots_on_demand(std::move(*roots));
        g_object_set(session.get(), "tls-database", database.get(), nullptr);
    }
    auto cancellable = gobject_ptr<GCancellable>::adopt(g_cancellable_new());
    const deadline_watch deadline(cancellable.get(), request.total_timeout);

    const auto fetch_failed = [&](const std::string& address, const gerror_ptr& failure) {
        if (deadline.passed())
            return fail(error_kind::network, "could not fetch " + address + ": it did not end within " +
                        std::to_string(request.total_timeout->count()) + " s");
        return fail(error_kind::network, "could not fetch " + address + ": " + message_of(failure));
    };

    std::string address = request.url;
    for (int redirects = 0;; ++redirects) {
        auto message = gobject_ptr<SoupMessage>::adopt(soup_message_new("GET", address.c_str()));
        if (!message) return fail(error_kind::network, "could not start a request to " + address);
        // Redirects are followed here, so that each target is checked for https first.
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);

        GError* raw = nullptr;
        auto stream = gobject_ptr<GInputStream>::adopt(
            soup_session_send(session.get(), message.get(), cancellable.get(), &raw));
        gerror_ptr failure(raw);
        if (auto unreadable = roots_failure(database.get())) return fail(error_kind::io, *unreadable);
        if (!stream) return fetch_failed(address, failure);

        if (!database) {
            database = gobject_ptr<GTlsDatabase>::adopt(g_tls_backend_get_default_database(g_tls_backend_get_default()));
            if (!database) return fail(error_kind::network,
                    "could not fetch " + request.url + ": there are no trusted certificates");
        }
        if (!trusted_peer(message.get(), database.get(), cancellable.get()))
            return fail(error_kind::network, "could not fetch " + address + ": its certificate is not trusted");

        const guint status = soup_message_get_status(message.get());
        SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
        if (const char* location = soup_message_headers_get_one(headers, "Location");
            is_redirect(status) && location) {
            if (redirects == max_redirects) return fail(error_kind::network,
                    "could not fetch " + request.url + ": too many redirects");
            raw = nullptr;
            const uri_ptr next(g_uri_parse_relative(soup_message_get_uri(message.get()), location,
                                                    static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw));
            failure.reset(raw);
            if (!next) return fail(error_kind::network,
                    address + " redirected to " + location + ", which is not a URL");
            const detail::gchar_ptr next_text(g_uri_to_string(next.get()));
            if (g_ascii_strcasecmp(g_uri_get_scheme(next.get()), "https") != 0)
                return fail(error_kind::network,
                        request.url + " redirected to " + next_text.get() + ", which does not use https");
            address = next_text.get();
            continue;
        }
        if (!is_success(status)) return fail(error_kind::network,
                "HTTP " + std::to_string(status) + " from " + address);

        const char* length_header = soup_message_headers_get_one(headers, "Content-Length");
        const std::optional<std::uint64_t> announced =
            length_header ? parse_content_length(length_header) : std::nullopt;
        const auto too_large = [&] {
            return fail(error_kind::network,
                    "the response from " + address + " is larger than " + std::to_string(*request.max_bytes) +
                        " bytes");
        };
        // Refused before a byte of it is read; the bound also keeps a lying header from taking memory.
        if (announced && request.max_bytes && *announced > *request.max_bytes) return too_large();

        body_buffer body(announced);
        const std::uint64_t allowed = std::min<std::uint64_t>(announced.value_or(UINT64_MAX),
                                                              request.max_bytes.value_or(SIZE_MAX));
        auto window_start = std::chrono::steady_clock::now();
        std::uint64_t window_bytes = 0;
        for (;;) {
            const std::uint64_t left = allowed - body.size();
            // With nothing more allowed, one byte tells the end from a body that goes on.
            std::array<std::uint8_t, 1> probe{};
            const std::span<std::uint8_t> room =
                left == 0 ? std::span<std::uint8_t>(probe)
                          : body.room(static_cast<std::size_t>(std::min<std::uint64_t>(read_size, left)));
            raw = nullptr;
            const gssize got = g_input_stream_read(stream.get(), room.data(), room.size(), cancellable.get(), &raw);
            failure.reset(raw);
            if (got < 0) return fetch_failed(address, failure);
            if (got == 0) break;
            const auto count = static_cast<std::size_t>(got);
            if (left == 0) {
                if (announced && body.size() >= *announced)
                    return fail(error_kind::network,
                            "the response from " + address + " is longer than the " + std::to_string(*announced) +
                                " bytes it announced");
                return too_large();
            }
            body.grew(count);
            if (on_chunk) on_chunk(count, announced);

            window_bytes += count;
            const auto now = std::chrono::steady_clock::now();
            if (now - window_start >= low_speed_time) {
                if (window_bytes < low_speed_bytes_per_second * low_speed_time.count())
                    return fail(error_kind::network, "could not fetch " + address + ": less than " +
                                std::to_string(low_speed_bytes_per_second) + " bytes/s for " +
                                std::to_string(low_speed_time.count()) + " s");
                window_start = now;
                window_bytes = 0;
            }
        }
        if (announced && body.size() < *announced)
            return fail(error_kind::network,
                    "could not fetch " + address + ": the response ended after " + std::to_string(body.size()) +
                        " of its " + std::to_string(*announced) + " bytes");
        return http_response{static_cast<long>(status), std::move(body).take()};
    }
}

}  // namespace fw::updater_detail
