#include "updater/http_get.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace fw::updater_detail {
namespace {

constexpr long connect_timeout_seconds = 30;
// A transfer slower than this for this long has stalled.
constexpr long low_speed_bytes_per_second = 100;
constexpr long low_speed_seconds = 60;
constexpr long max_redirects = 10;

struct easy_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using easy_handle = std::unique_ptr<CURL, easy_deleter>;

void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct transfer {
    CURL* handle = nullptr;
    const body_callback* on_chunk = nullptr;
    std::optional<std::size_t> max_bytes;

    std::optional<std::uint64_t> content_length;  // of the response being received
    bool body_started = false;
    long status = 0;
    bool refused_status = false;
    bool too_large = false;
    bool longer_than_announced = false;
    std::exception_ptr failure;
    std::vector<std::uint8_t> body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // Every response of a redirect chain starts with its status line; only the last one's length counts.
    if (line.starts_with("HTTP/")) {
        t.content_length.reset();
        return length;
    }
    const std::size_t colon = line.find(':');
    if (!t.body_started && colon != std::string_view::npos &&
        equals_ignoring_case(line.substr(0, colon), "content-length")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
        t.content_length = parse_content_length(value);
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<transfer*>(user);
    const std::size_t length = size * count;
    try {
        if (!t.body_started) {
            t.body_started = true;
            curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
            if (is_success(t.status) && t.content_length) {
                if (t.max_bytes && *t.content_length > *t.max_bytes) {
                    t.too_large = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                // One allocation for the whole body; the bound above keeps a lying header harmless.
                t.body.reserve(static_cast<std::size_t>(*t.content_length));
            }
        }
        if (!is_success(t.status)) {
            t.refused_status = true;
            return CURL_WRITEFUNC_ERROR;
        }
        const std::size_t received = t.body.size() + length;
        if (t.max_bytes && received > *t.max_bytes) {
            t.too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (t.content_length && received > *t.content_length) {
            t.longer_than_announced = true;
            return CURL_WRITEFUNC_ERROR;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        t.body.insert(t.body.end(), bytes, bytes + length);
        if (*t.on_chunk) (*t.on_chunk)(length, t.content_length);
        return length;
    } catch (...) {
        // An exception must not cross libcurl's C frames.
        t.failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

std::string effective_url(CURL* handle, const std::string& fallback) {
    char* address = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address) return address;
    return fallback;
}

std::optional<std::string> trusted_roots_file(const http_request& request) {
    if (request.root_certificate) return request.root_certificate->string();
    const char* from_environment = std::getenv("SSL_CERT_FILE");
    if (from_environment && *from_environment) return std::string(from_environment);
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

result<http_response> http_get(const http_request& request, const body_callback& on_chunk) {
    ensure_curl();
    easy_handle handle(curl_easy_init());
    if (!handle) return fail("could not start a request to " + request.url);
    CURL* curl = handle.get();

    transfer t;
    t.handle = curl;
    t.on_chunk = &on_chunk;
    t.max_bytes = request.max_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    const std::optional<std::string> roots = trusted_roots_file(request);

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (roots) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, roots->c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_seconds);
    if (request.total_timeout)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.total_timeout->count()));
    // Worker threads must not get SIGALRM from name resolution.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "fw-updater");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const CURLcode code = curl_easy_perform(curl);
    if (t.failure) std::rethrow_exception(t.failure);

    const std::string answered_by = effective_url(curl, request.url);
    long status = t.status;
    if (!t.body_started) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

    if (t.too_large)
        return fail("the response from " + answered_by + " is larger than " + std::to_string(*t.max_bytes) + " bytes");
    if (t.longer_than_announced)
        return fail("the response from " + answered_by + " is longer than the " + std::to_string(*t.content_length) +
                    " bytes it announced");
    if (t.refused_status) return fail("HTTP " + std::to_string(status) + " from " + answered_by);
    if (code != CURLE_OK) {
        long redirects = 0;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
        // Only https is allowed, so a refused scheme after a redirect means the redirect left https.
        if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0)
            return fail(request.url + " redirected to " + answered_by + ", which does not use https");
        const std::string reason = error_text[0] ? error_text : curl_easy_strerror(code);
        return fail("could not fetch " + answered_by + ": " + reason);
    }
    if (!is_success(status)) return fail("HTTP " + std::to_string(status) + " from " + answered_by);
    return http_response{status, std::move(t.body)};
}

}  // namespace fw::updater_detail
