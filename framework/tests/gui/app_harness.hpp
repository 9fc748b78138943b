#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/app.hpp"
#include "fw/context.hpp"
#include "fw/window.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace gui {

inline constexpr const char* product_name = "Harness Product";
inline constexpr const char* identifier = "com.example.harness";

// Home, data, cache, config and runtime folders of this test process, all fresh and empty; made
// before GTK starts so that nothing reaches the real ones.
class isolated_session {
public:
    isolated_session();
    const std::filesystem::path& home() const { return m_root.path(); }
    std::filesystem::path data_home() const { return m_root / "data"; }
    std::filesystem::path cache_home() const { return m_root / "cache"; }
    std::filesystem::path config_home() const { return m_root / "config"; }

private:
    test_support::temp_dir m_root;
    std::vector<std::unique_ptr<test_support::scoped_env>> m_env;
};

fw::app_context harness_context();

// Ends the application with status 99 (and fails the test) when it still runs after `limit`.
class watchdog {
public:
    explicit watchdog(const fw::app_handle& app, std::chrono::seconds limit = std::chrono::seconds(60));
    ~watchdog();
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

private:
    guint m_source = 0;
};

// Runs `then` on the main thread after `delay`.
void after(std::chrono::milliseconds delay, std::function<void()> then);

// The GTK window and web view of a window, found by its title (tests give each window its own).
GtkWindow* gtk_window_titled(std::string_view title);
WebKitWebView* web_view_of(GtkWindow* window);
// The X window id of a realised GTK window (kept apart: Xlib's macros clash with GoogleTest).
unsigned long xid_of(GtkWindow* window);

// A complete Brotli stream holding `data` (an embedded asset), made without an encoder.
std::vector<std::uint8_t> brotli_stored(std::string_view data);

// Runs `then` once, when the web view has finished loading its page.
void when_loaded(WebKitWebView* view, std::function<void()> then);

// A server on 127.0.0.1 answering GET paths with fixed responses, and recording POST bodies by path.
class page_server {
public:
    struct page {
        std::string content_type = "text/html; charset=utf-8";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers{};
    };

    explicit page_server(std::map<std::string, page> pages);

    std::uint16_t port() const { return m_server.port(); }
    std::string url(std::string_view path) const;
    fw::url parsed_url(std::string_view path) const;

    // The paths requested so far, in order.
    std::vector<std::string> requested_paths() const;
    // The bodies of the POST requests to `path`, in order.
    std::vector<std::string> posted(std::string_view path) const;

private:
    std::map<std::string, page> m_pages;
    test_support::loopback_server m_server;
};

}  // namespace gui
