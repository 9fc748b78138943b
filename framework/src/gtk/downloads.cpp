// Every download of the shared web context: its window's handler decides on the address asked for,
// and only an allowed one gets a file of its own. Left to itself, WebKit fails a download whose file
// exists and deletes that file.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded_call.hpp"
#include "fw/paths.hpp"
#include "fw/window.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/download_destination.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/load_origins.hpp"
#include "gtk/signal_connection.hpp"
#include "gtk/web_context.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail {
namespace {

constexpr const char* watch_key = "fw-download-watch";

// Lives as long as the download object (attached to it as object data).
struct download_watch {
    bool from_web_view = false;
    std::weak_ptr<window_impl> owner;  // the window whose web view started it
    std::optional<fw::url> requested;  // read as it starts, before a redirect can change it
    std::optional<std::filesystem::path> reserved;
    bool failed = false;
};

void free_watch(gpointer data) { std::unique_ptr<download_watch>(static_cast<download_watch*>(data)); }

std::optional<fw::url> parsed(const char* uri) {
    if (!uri || !*uri) return std::nullopt;
    auto url = fw::url::parse(uri);
    if (!url) return std::nullopt;
    return *url;
}

// The address the download was asked for. A page load that redirects led elsewhere and that then
// turned into a download was asked for where the load began.
std::optional<fw::url> requested_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return std::nullopt;
    if (WebKitWebView* view = webkit_download_get_web_view(download)) {
        if (auto first = take_load_origin(view, uri)) return parsed(first->c_str());
    }
    return parsed(uri);
}

// Where the data comes from once the response is in, when redirects led away from `requested`.
std::optional<fw::url> redirect_target(WebKitDownload* download, const fw::url& requested) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    auto answered = parsed(response ? webkit_uri_response_get_uri(response) : nullptr);
    if (!answered || answered->href() == requested.href()) return std::nullopt;
    return answered;
}

std::optional<std::filesystem::path> path_of(const char* destination) {
    if (!destination || !*destination) return std::nullopt;
    if (g_str_has_prefix(destination, "file:")) {
        gchar_ptr path(g_filename_from_uri(destination, nullptr, nullptr));
        if (!path) return std::nullopt;
        return std::filesystem::path(path.get());
    }
    return std::filesystem::path(destination);
}

void give_up(download_watch& watch, WebKitDownload* download) {
    if (watch.reserved) release_download_path(*watch.reserved);
    watch.reserved.reset();
    webkit_download_cancel(download);
}

// The handler decides before anything is created; only an allowed download claims its file.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& watch = *static_cast<download_watch*>(data);
    auto owner = watch.owner.lock();
    // A download whose window is gone, or whose address cannot be read, has nobody to allow it.
    if (!watch.requested || (watch.from_web_view && (!owner || !owner->alive.load()))) {
        give_up(watch, download);
        return TRUE;
    }
    const auto folder = fw::download_dir();
    const auto name = safe_file_name(suggested ? suggested : "");
    const auto proposed = propose_download_path(folder, name);

    download_event event{download_event::kind::requested, *watch.requested, proposed, false,
                         redirect_target(download, *watch.requested)};
    // A handler that throws refuses the download.
    bool allowed = !owner || !owner->on_download;
    if (!allowed)
        fw::detail::guarded_call("download handler", [&] { allowed = owner->on_download(window(owner), event); });
    if (!allowed) {
        give_up(watch, download);
        return TRUE;
    }
    if (event.destination && *event.destination != proposed) {
        webkit_download_set_destination(download, std::filesystem::absolute(*event.destination).c_str());
        return TRUE;
    }
    auto reserved = reserve_download_path(folder, name);
    if (!reserved) {
        std::fprintf(stderr, "cannot save the download from %s: %s\n", watch.requested->href().c_str(),
                     reserved.error().message.c_str());
        std::fflush(stderr);
        give_up(watch, download);
        return TRUE;
    }
    watch.reserved = *reserved;
    // The reserved file is empty and ours: WebKit may write over it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, reserved->c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<download_watch*>(data)->failed = true; }

void on_finished(WebKitDownload* download, gpointer data) {
    auto& watch = *static_cast<download_watch*>(data);
    if (watch.failed && watch.reserved) release_download_path(*watch.reserved);
    auto owner = watch.owner.lock();
    if (!watch.requested || !owner || !owner->on_download) return;
    download_event event{download_event::kind::finished, *watch.requested,
                         watch.failed ? std::nullopt : path_of(webkit_download_get_destination(download)),
                         !watch.failed, redirect_target(download, *watch.requested)};
    fw::detail::guarded_call("download handler", [&] { owner->on_download(window(owner), event); });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    const auto& toolkit = *static_cast<const app_toolkit*>(data);
    auto watch = std::make_unique<download_watch>();
    watch->requested = requested_url(download);
    if (WebKitWebView* view = webkit_download_get_web_view(download)) {
        watch->from_web_view = true;
        watch->owner = find_window(toolkit, view);
    }
    auto* raw = watch.get();
    g_object_set_data_full(G_OBJECT(download), watch_key, watch.release(), free_watch);
    // The handlers die with the download, and so does what they point to.
    g_signal_connect_data(download, "decide-destination", G_CALLBACK(on_decide_destination), raw, nullptr, GConnectFlags{});
    g_signal_connect_data(download, "failed", G_CALLBACK(on_failed), raw, nullptr, GConnectFlags{});
    g_signal_connect_data(download, "finished", G_CALLBACK(on_finished), raw, nullptr, GConnectFlags{});
}

}  // namespace

void watch_downloads(app_toolkit& toolkit) {
    toolkit.web_view_hooks.push_back([](window_impl& w) { follow_load_origins(w.web_view()); });
    toolkit.download_started =
        signal_connection::connect(toolkit.web_context.get(), "download-started", on_download_started, &toolkit);
}

}  // namespace fw::detail
