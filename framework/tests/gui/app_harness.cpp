/*
 * Helpers for GUI tests that run a real application on the GLib main loop. isolated_session makes
 * fresh home, XDG and runtime folders in a temporary directory and points the environment at them
 * for its own lifetime. watchdog, after and when_loaded hand heap-owned state to GLib, which frees
 * it through destroy notifies when the source or signal handler goes away. page_server answers
 * HTTP requests on the loopback address from a fixed map and reads back what its loopback_server
 * recorded.
 */
#include "app_harness.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace gui {

// Folders are made first so the variables never name a missing path; each scoped_env is kept in
// m_env and lives as long as the session.
isolated_session::isolated_session() {
    for (const auto& dir : {data_home(), cache_home(), config_home(), home() / "runtime"})
        std::filesystem::create_directories(dir);
    auto set = [this](const char* name, const std::filesystem::path& value) {
        m_env.push_back(std::make_unique<test_support::scoped_env>(name, value.string()));
    };
    set("HOME", home());
    set("XDG_DATA_HOME", data_home());
    set("XDG_CACHE_HOME", cache_home());
    set("XDG_CONFIG_HOME", config_home());
    set("TORNAVEL_RUNTIME_DIR", home() / "runtime");
}

fw::app_context harness_context() {
    fw::app_context context;
    context.config.product_name = product_name;
    context.carried.version = "1.2.3";
    context.config.identifier = identifier;
    context.package.name = product_name;
    return context;
}

// The copied handle belongs to the GLib source, and the destroy notify deletes it when the source
// is removed. Returning G_SOURCE_CONTINUE keeps the source armed, so it fires again every limit
// seconds until the destructor removes it.
watchdog::watchdog(const fw::app_handle& app, std::chrono::seconds limit) {
    auto handle = std::make_unique<fw::app_handle>(app);  // owned by the source from here on
    m_source = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            ADD_FAILURE() << "the application was still running when the watchdog fired";
            static_cast<fw::app_handle*>(data)->exit(99);
            return G_SOURCE_CONTINUE;
        },
        handle.release(), [](gpointer data) { std::unique_ptr<fw::app_handle>(static_cast<fw::app_handle*>(data)); });
}

watchdog::~watchdog() {
    if (m_source != 0) g_source_remove(m_source);
}

// The source id is dropped, so the job cannot be cancelled; G_SOURCE_REMOVE ends the source after
// one call and the destroy notify then deletes the function.
void after(std::chrono::milliseconds delay, std::function<void()> then) {
    auto job = std::make_unique<std::function<void()>>(std::move(then));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job.release(), [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

// A complete Brotli stream holding `data` as one stored (uncompressed) meta-block: window bits 16,
// then ISLAST 0, four length nibbles, MLEN - 1, ISUNCOMPRESSED 1, padding to the byte; then the
// data; then an empty last meta-block. Valid input for any decoder, with no encoder needed here.
std::vector<std::uint8_t> brotli_stored(std::string_view data) {
    // Bit 0 is 0 for window bits 16, bit 1 is ISLAST 0, bits 2-3 are 0 for four nibbles, bits 4-19
    // hold MLEN - 1 and bit 20 is ISUNCOMPRESSED; bits 21-23 pad. For "hello": (5 - 1) << 4 | 1 <<
    // 20 = 0x100040, written low byte first as 40 00 10. Data must be 1 to 65536 bytes to fit
    // those 16 bits.
    const std::uint32_t header = ((static_cast<std::uint32_t>(data.size()) - 1) << 4) | (1u << 20);
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 4);
    for (const int shift : {0, 8, 16}) out.push_back(static_cast<std::uint8_t>(header >> shift));
    for (const char c : data) out.push_back(static_cast<std::uint8_t>(c));
    // Bits ISLAST 1 and ISLASTEMPTY 1: the empty last meta-block.
    out.push_back(0x03);
    return out;
}

// With several windows of that title the last one listed wins; the list does not reference its
// windows, so only the list is freed.
GtkWindow* gtk_window_titled(std::string_view title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = all; item; item = item->next) {
        auto* w = GTK_WINDOW(item->data);
        if (const char* t = gtk_window_get_title(w); t && title == t) found = w;
    }
    g_list_free(all);
    return found;
}

WebKitWebView* web_view_of(GtkWindow* window) {
    if (!window) return nullptr;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// The pending state belongs to the signal connection and is freed when the handler is
// disconnected, so the callback moves `then` out before disconnecting; load events other than
// finished are ignored.
void when_loaded(WebKitWebView* view, std::function<void()> then) {
    struct pending {
        std::function<void()> then;
        gulong handler = 0;
    };
    auto state = std::make_unique<pending>(pending{std::move(then)});
    auto* raw = state.get();
    raw->handler = g_signal_connect_data(
        view, "load-changed",
        G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
            if (event != WEBKIT_LOAD_FINISHED) return;
            auto* p = static_cast<pending*>(data);
            auto call = std::move(p->then);
            g_signal_handler_disconnect(v, p->handler);  // frees `p`
            call();
        }),
        state.release(), [](gpointer data, GClosure*) { std::unique_ptr<pending>(static_cast<pending*>(data)); },
        GConnectFlags{});
}

namespace {

struct request_head {
    std::string method;
    std::string path;
    std::string body;
};

// "GET /a?x=1 HTTP/1.1" gives method GET and path /a; the body is everything after the first blank
// line, or empty when there is none.
request_head parse_request(const std::string& raw) {
    request_head head;
    std::istringstream line(raw.substr(0, raw.find("\r\n")));
    line >> head.method >> head.path;
    if (auto query = head.path.find('?'); query != std::string::npos) head.path.resize(query);
    if (auto end = raw.find("\r\n\r\n"); end != std::string::npos) head.body = raw.substr(end + 4);
    return head;
}

// Any status other than 200 is labelled Not Found.
std::string http_response(int status, const page_server::page& page) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\n";
    out += "Content-Type: " + page.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(page.body.size()) + "\r\n";
    for (const auto& [name, value] : page.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n" + page.body;
    return out;
}

}  // namespace

// POSTs to any path get 200 "ok" and are recorded by the server; any other method is looked up by
// path, unknown paths getting 404.
page_server::page_server(std::map<std::string, page> pages) : m_pages(std::move(pages)) {
    m_server.respond([this](const std::string& raw) {
        const auto head = parse_request(raw);
        if (head.method == "POST") return test_support::reply(http_response(200, page{"text/plain", "ok"}));
        auto found = m_pages.find(head.path);
        if (found == m_pages.end()) return test_support::reply(http_response(404, page{"text/plain", "missing"}));
        return test_support::reply(http_response(200, found->second));
    });
}

std::string page_server::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

fw::url page_server::parsed_url(std::string_view path) const { return fw::url::parse(url(path)).value(); }

// Requests of every method count, POSTs included; empty recordings are skipped.
std::vector<std::string> page_server::requested_paths() const {
    std::vector<std::string> out;
    for (const auto& raw : m_server.requests())
        if (!raw.empty()) out.push_back(parse_request(raw).path);
    return out;
}

std::vector<std::string> page_server::posted(std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& raw : m_server.requests()) {
        // A body still on its way would show up as a shorter one.
        if (!test_support::loopback_server::complete(raw)) continue;
        auto head = parse_request(raw);
        if (head.method == "POST" && head.path == path) out.push_back(head.body);
    }
    return out;
}

}  // namespace gui
