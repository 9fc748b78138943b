#include "gtk/load_origins.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace fw::detail {
namespace {

constexpr const char* origins_key = "fw-load-origins";
constexpr const char* load_key = "fw-load";
// Far more redirected loads than a page has in flight at once.
constexpr std::size_t max_followed = 64;

// Attached to the resource it follows.
struct followed_load {
    std::uint64_t id;
    std::string first_uri;
    bool failed = false;
};

struct redirected_load {
    std::uint64_t id;
    std::string first_uri;
    std::string uri;  // where the redirects have led so far
};

// Attached to the view.
struct load_origins {
    std::uint64_t last_id = 0;
    std::deque<redirected_load> redirected;  // oldest first

    void forget(std::uint64_t id) {
        std::erase_if(redirected, [id](const redirected_load& load) { return load.id == id; });
    }
};

template <typename T>
void free_attached(gpointer data) {
    std::unique_ptr<T>(static_cast<T*>(data));
}

load_origins* origins_of(gpointer view) { return static_cast<load_origins*>(g_object_get_data(G_OBJECT(view), origins_key)); }

followed_load* load_of(WebKitWebResource* resource) {
    return static_cast<followed_load*>(g_object_get_data(G_OBJECT(resource), load_key));
}

void on_sent_request(WebKitWebResource* resource, WebKitURIRequest* request, WebKitURIResponse* redirected_response,
                     gpointer view) {
    auto* origins = origins_of(view);
    const auto* load = load_of(resource);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!redirected_response || !origins || !load || !uri) return;
    origins->forget(load->id);
    origins->redirected.push_back({load->id, load->first_uri, uri});
    if (origins->redirected.size() > max_followed) origins->redirected.pop_front();
}

void on_failed(WebKitWebResource* resource, GError*, gpointer) {
    if (auto* load = load_of(resource)) load->failed = true;
}

// A load that ends as a page did not become a download; one cut short may have.
void on_finished(WebKitWebResource* resource, gpointer view) {
    const auto* load = load_of(resource);
    auto* origins = origins_of(view);
    if (load && origins && !load->failed) origins->forget(load->id);
}

void on_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer) {
    auto* origins = origins_of(view);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!origins || !uri) return;
    auto load = std::make_unique<followed_load>(followed_load{++origins->last_id, uri});
    g_object_set_data_full(G_OBJECT(resource), load_key, load.release(), free_attached<followed_load>);
    // Connected with the view as their object, the handlers go when the view does.
    g_signal_connect_object(resource, "sent-request", G_CALLBACK(on_sent_request), view, GConnectFlags{});
    g_signal_connect_object(resource, "failed", G_CALLBACK(on_failed), view, GConnectFlags{});
    g_signal_connect_object(resource, "finished", G_CALLBACK(on_finished), view, GConnectFlags{});
}

}  // namespace

void follow_load_origins(WebKitWebView* view) {
    if (origins_of(view)) return;
    g_object_set_data_full(G_OBJECT(view), origins_key, std::make_unique<load_origins>().release(),
                           free_attached<load_origins>);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_load_started), nullptr);
}

std::optional<std::string> take_load_origin(WebKitWebView* view, const std::string& uri) {
    auto* origins = origins_of(view);
    if (!origins) return std::nullopt;
    // The latest load to get there is the one that just turned into this download.
    for (auto it = origins->redirected.rbegin(); it != origins->redirected.rend(); ++it) {
        if (it->uri != uri) continue;
        std::string first = std::move(it->first_uri);
        origins->redirected.erase(std::next(it).base());
        return first;
    }
    return std::nullopt;
}

}  // namespace fw::detail
