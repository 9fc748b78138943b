/*
 * Opens URLs with the desktop's default handler or with a named installed application, through
 * GIO. The IPC command checks its arguments, holds the raw text against the caller's scope, parses
 * it, and launches asynchronously; the reply and the serialised address travel in a heap launch
 * record that the finish callback takes back, answers from and frees. open_url is the blocking
 * form for native callers. The plugin registers the command and, when link handling is on, adds a
 * hook that puts the link-handling script into each web view's bridge world.
 */
#include "fw/opener.hpp"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/guarded_call.hpp"
#include "fw/ipc.hpp"
#include "fw/url_open_scope.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/ipc_bridge.hpp"
#include "gtk/window_impl.hpp"
#include "ipc/bridge_wire.hpp"

namespace fw::opener {
namespace {

using detail::gerror_ptr;
using detail::gobject_ptr;

// The installed application a page names, by its desktop id ("firefox" or "firefox.desktop") or by
// the name of its executable.
gobject_ptr<GAppInfo> installed_app(std::string_view name) {
    // The list holds a reference to each entry and is released with all of them below, so a match
    // must take its own reference first.
    GList* all = g_app_info_get_all();
    gobject_ptr<GAppInfo> found;
    // The loop stops at the first application that matches.
    for (GList* item = all; item && !found; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        const char* id = g_app_info_get_id(info);
        const char* executable = g_app_info_get_executable(info);
        const std::string_view id_text = id ? id : "";
        // "firefox" matches the id "firefox.desktop" as well as "firefox" itself.
        const bool by_id = id_text == name || id_text == std::string(name) + ".desktop";
        bool by_executable = false;
        if (executable) {
            // Only the file name counts: an executable "/usr/bin/firefox" matches "firefox".
            const detail::gchar_ptr base(g_path_get_basename(executable));
            by_executable = name == base.get();
        }
        if (by_id || by_executable) found = gobject_ptr<GAppInfo>::retain(info);
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

// The launch callbacks answer the page once the handler has been started; nothing waits for it to end.
struct launch {
    ipc::reply done;
    // The serialised address, kept so the failure text can name it and the launch list can point
    // at it while the launch runs.
    std::string address;
};

void on_default_launched(GObject*, GAsyncResult* outcome, gpointer data) {
    // Takes the record back from GLib's user data, so it is freed however this callback returns.
    std::unique_ptr<launch> call(static_cast<launch*>(data));
    GError* raw = nullptr;
    const bool launched = g_app_info_launch_default_for_uri_finish(outcome, &raw);
    const gerror_ptr error(raw);
    // An exception from the reply stays inside guarded_call instead of unwinding through GLib's
    // callback.
    fw::detail::guarded_call("URL opener reply", [&] {
        call->done(launched ? result<json>(json(nullptr))
                            : fail("cannot open " + call->address + ": " + detail::message_of(error)));
    });
}

void on_app_launched(GObject* source, GAsyncResult* outcome, gpointer data) {
    // Same ownership and answer as the default launch, finished through the application that
    // started it.
    std::unique_ptr<launch> call(static_cast<launch*>(data));
    GError* raw = nullptr;
    const bool launched = g_app_info_launch_uris_finish(G_APP_INFO(source), outcome, &raw);
    const gerror_ptr error(raw);
    fw::detail::guarded_call("URL opener reply", [&] {
        call->done(launched ? result<json>(json(nullptr))
                            : fail("cannot open " + call->address + ": " + detail::message_of(error)));
    });
}

// "plugin:opener|open_url" with {"url": <text>, "with"?: <program>}: the text as the page sent it is
// held against the scope first; what is then handed on is its parsed, serialised form.
void open_url_command(ipc::invoke_context context, ipc::reply done) {
    const auto url = context.args.find("url");
    // A missing or non-text url is refused before any scope check.
    if (url == context.args.end() || !url->is_string()) return done(fail("open_url needs the url as text"));
    const std::string& text = url->get_ref<const std::string&>();
    std::optional<std::string> with;
    // An absent or null "with" means the desktop's default handler.
    if (const auto program = context.args.find("with"); program != context.args.end() && !program->is_null()) {
        if (!program->is_string()) return done(fail("open_url takes the program to open with as text"));
        with = program->get<std::string>();
    }
    // The scope judges the text exactly as sent, before parsing could change it.
    if (auto allowed = acl::check_url_open(text, with, context.scope); !allowed)
        return done(std::unexpected(allowed.error()));

    const auto address = fw::url::parse(text);
    if (!address) return done(fail("cannot open " + text + ": " + address.error().message));
    // From here the reply lives in the record, which is released to the callback that answers.
    auto call = std::make_unique<launch>(launch{std::move(done), address->href()});
    if (!with) {
        g_app_info_launch_default_for_uri_async(address->href().c_str(), nullptr, nullptr, on_default_launched,
                                                call.release());
        return;
    }
    const auto app = installed_app(*with);
    // No callback will run, so the reply is answered here and the record freed on return.
    if (!app) return call->done(fail("cannot open " + address->href() + " with " + *with + ": no such application"));
    // A one-item list on the stack whose data points at the address held in the record.
    GList uris{};
    uris.data = const_cast<char*>(call->address.c_str());
    g_app_info_launch_uris_async(app.get(), &uris, nullptr, nullptr, on_app_launched, call.release());
}

}  // namespace

result<void> open_url(const fw::url& address) {
    GError* raw_error = nullptr;
    // GIO starts the handler with the address as one argument: no shell, no expansion.
    const bool launched = g_app_info_launch_default_for_uri(address.href().c_str(), nullptr, &raw_error);
    const detail::gerror_ptr error(raw_error);
    if (!launched) return fail("cannot open " + address.href() + ": " + detail::message_of(error));
    return {};
}

// The only command this plugin adds.
void plugin::register_commands(ipc::command_registry& registry) {
    registry.add(ipc::wire_name("opener", "open_url"), open_url_command);
}

result<void> plugin::setup(const app_handle& app, const json&) {
    // Nothing is added unless link handling was asked for; each hook call then adds the script to
    // the window it is given.
    if (m_handle_links)
        detail::toolkit_of(*app.internal()).web_view_hooks.push_back([](detail::window_impl& w) {
            detail::add_bridge_world_script(w, detail::bridge::link_handling_script(w.app->context.wire));
        });
    return {};
}

}  // namespace fw::opener
