#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "gtk/glib_ptr.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail {
namespace {

// Name and payload arrive as arguments, never spliced into the source.
constexpr const char* dispatch_body =
    "const bridge = window.__TORNAVEL_FW__;\n"
    "if (bridge && typeof bridge.__dispatch === 'function') bridge.__dispatch(name, JSON.parse(payload));\n";

std::string valid_utf8(std::string text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar_ptr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return fixed.get();
}

void call_page(WebKitWebView* view, const std::string& name, const std::string& payload) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "name", g_variant_new_string(name.c_str()));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(view, dispatch_body, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void dispatch_event(window_impl& w, std::string name, std::string payload_json) {
    if (!w.alive.load() || !w.web_view()) return;
    name = valid_utf8(std::move(name));
    if (!w.page_ready) {
        w.pending_events.emplace_back(std::move(name), std::move(payload_json));
        return;
    }
    call_page(w.web_view(), name, payload_json);
}

void page_load_changed(window_impl& w, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        w.page_ready = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
        w.page_ready = true;
        auto pending = std::exchange(w.pending_events, {});
        for (auto& [name, payload] : pending) call_page(w.web_view(), name, payload);
    }
}

}  // namespace fw::detail
