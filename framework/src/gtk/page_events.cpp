#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "fw/acl.hpp"
#include "core/app_model.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/window_impl.hpp"

namespace fw::detail {
namespace {

constexpr std::string_view listen_command = "plugin:event|listen";

// Name and payload arrive as arguments, never spliced into the source. The view may already have
// swapped in another document by the time the call runs: only the document of the origin that was
// judged takes the event (location's members cannot be redefined by the page).
std::string dispatch_body(const std::string& global_object) {
    return "if (location.protocol !== protocol || location.hostname !== hostname || location.port !== port) return;\n"
           "const bridge = window[" + json(global_object).dump() + "];\n"
           "if (bridge && typeof bridge.__dispatch === 'function') bridge.__dispatch(name, JSON.parse(payload));\n";
}

std::string valid_utf8(std::string text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar_ptr fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return fixed.get();
}

// The page the view shows now, when the policy lets it listen.
const fw::url* listening_page(window_impl& w) {
    const auto& checker = w.app->context.access_checker;
    if (!checker || !w.web_view()) return nullptr;
    const auto& page = shown_page(w);
    if (!page.origin) return nullptr;
    if (!checker->check(acl::command_request{listen_command, w.label, w.label, *page.origin})) return nullptr;
    return &*page.parsed;
}

void call_page(window_impl& w, const fw::url& page, const std::string& name, const std::string& payload) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "name", g_variant_new_string(name.c_str()));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload.c_str()));
    g_variant_dict_insert_value(&args, "protocol", g_variant_new_string(page.protocol().c_str()));
    g_variant_dict_insert_value(&args, "hostname", g_variant_new_string(page.hostname().c_str()));
    g_variant_dict_insert_value(&args, "port", g_variant_new_string(page.port().c_str()));
    const std::string body = dispatch_body(w.app->context.wire.global_object);
    webkit_web_view_call_async_javascript_function(w.web_view(), body.c_str(), -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void dispatch_event(window_impl& w, std::string name, std::string payload_json) {
    if (!w.alive.load() || !w.web_view()) return;
    // Before the commit no one knows which page will take the event: it waits, and is judged then.
    if (w.stage == window_impl::page_stage::loading) {
        w.pending_events.emplace_back(valid_utf8(std::move(name)), std::move(payload_json));
        return;
    }
    const fw::url* page = listening_page(w);
    if (!page) return;
    name = valid_utf8(std::move(name));
    if (w.stage == window_impl::page_stage::committed) {
        w.pending_events.emplace_back(std::move(name), std::move(payload_json));
        return;
    }
    call_page(w, *page, name, payload_json);
}

void page_load_changed(window_impl& w, WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED: w.stage = window_impl::page_stage::loading; break;
        case WEBKIT_LOAD_COMMITTED:
            w.stage = window_impl::page_stage::committed;
            // Nothing is kept for a page that may not listen.
            if (!listening_page(w)) w.pending_events.clear();
            break;
        case WEBKIT_LOAD_FINISHED: {
            w.stage = window_impl::page_stage::ready;
            auto pending = std::exchange(w.pending_events, {});
            if (pending.empty()) break;
            const fw::url* page = listening_page(w);
            if (!page) break;
            for (auto& [name, payload] : pending) call_page(w, *page, name, payload);
            break;
        }
    }
}

}  // namespace fw::detail
