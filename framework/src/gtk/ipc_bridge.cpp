/*
 * Turns each script message a web view's page posts into either a refusal or a run of the
 * registered command handler. attach_bridge connects the content manager's reply signal, registers
 * the named handler in the bridge world and injects the transport script, plus the page scripts
 * when the global page API is on. A message then passes through on_message, which screens the
 * window state and the message itself, and through dispatch, which checks the caller's origin
 * against the access checker and looks the command up. Admitted calls get an ipc::reply built on
 * WebKit's reply and an invoke_context carrying the resolved scope, and run_handler runs them at
 * once or from the loop.
 */
#include "gtk/ipc_bridge.hpp"

#include <webkit2/webkit2.h>

#include <exception>
#include <string>
#include <utility>

#include "fw/acl.hpp"
#include "fw/ipc.hpp"
#include "fw/main_thread.hpp"
#include "gtk/app_scheme.hpp"
#include "gtk/app_toolkit.hpp"
#include "gtk/glib_ptr.hpp"
#include "gtk/script_reply.hpp"
#include "gtk/signal_connection.hpp"
#include "gtk/window_impl.hpp"
#include "ipc/bridge_wire.hpp"

namespace fw::detail {
namespace {

// The same text answers an unknown origin, a missing checker and a call from outside the top
// frame.
std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// With a world name the script runs in that script world; with null it runs in the page's own
// world; both go to the top frame only, at document start.
void add_user_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The content manager keeps the script from here on, so the reference from creation is
    // dropped.
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The command name is copied before the context is moved into the handler, so the catch-all answer
// can still name it; a throw of an int answers "Command X failed".
void run_guarded(const ipc::command_handler& handler, ipc::invoke_context context, const ipc::reply& done) {
    const std::string command = context.command;
    try {
        handler(std::move(context), done);
    } catch (const std::exception& e) {
        done(fail(e.what()));
    } catch (...) {
        done(fail("Command " + command + " failed"));
    }
}

// Runs the handler from the loop rather than inside WebKit's signal, so that whatever it does to
// the window (closing it included) happens outside the message delivery; a query runs at once.
void run_handler(const ipc::command_registry::entry& entry, ipc::invoke_context context, ipc::reply done) {
    if (entry.mode == ipc::run_mode::during_delivery) return run_guarded(entry.handler, std::move(context), done);
    // The handler is copied into the job, so the registry entry need not outlive the post.
    main_thread::post([handler = entry.handler, context = std::move(context), done = std::move(done)]() mutable {
        run_guarded(handler, std::move(context), done);
    });
}

// What the page's call becomes: refused, or handed to its handler with the scope that admitted it.
void dispatch(window_impl& w, bridge::message& call, JSCContext* js, WebKitScriptMessageReply* reply) {
    // No origin means the URL the call came from could not be matched to the shown page or the app
    // scheme.
    auto origin = bridge::caller_origin(call.url, shown_page(w), app_scheme);
    if (!origin) return reject_script_message(reply, refusal(call.command));

    // Without an access checker every call is refused.
    const auto& checker = w.app->context.access_checker;
    if (!checker) return reject_script_message(reply, refusal(call.command));
    // The window label serves as both window and web-view label, since the handler belongs to this
    // one view.
    auto access = checker->check(acl::command_request{call.command, w.label, w.label, *origin});
    if (!access) return reject_script_message(reply, access.error().message);

    // The ACL check comes first, so a command the ACL refuses gets the refusal even when no
    // handler exists.
    const auto* entry = toolkit_of(*w.app).commands.find_entry(call.command);
    if (!entry) return reject_script_message(reply, "Command " + call.command + " not found");

    // The reply object takes references of its own to WebKit's reply and the JavaScript context,
    // so the answer may come later or from another thread.
    auto done = make_script_reply(reply, js, call.command);
    ipc::invoke_context context{
        .app = app_handle(w.app),
        .command = std::move(call.command),
        .window = fw::window(w.shared_from_this()),
        .webview_label = w.label,
        .args = std::move(call.args),
        .scope = std::move(access->resolved_scope),
    };
    run_handler(*entry, std::move(context), std::move(done));
}

// Returns TRUE on every path: each message is either rejected here or handed to a reply that will
// answer it.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& w = *static_cast<window_impl*>(data);
    try {
        // A window that is being torn down answers at once instead of reaching the access checker.
        if (!w.alive.load() || !w.web_view()) {
            reject_script_message(reply, "the window is closing");
            return TRUE;
        }
        if (!jsc_value_is_string(value)) {
            reject_script_message(reply, "malformed IPC message: not text");
            return TRUE;
        }
        // A null string from the conversion is parsed as empty text, which parse_message then
        // refuses.
        const gchar_ptr text(jsc_value_to_string(value));
        auto call = bridge::parse_message(text ? text.get() : "");
        if (!call) {
            reject_script_message(reply, call.error().message);
            return TRUE;
        }
        // Only the top frame's bridge world can post; anything else is not a page of this view.
        if (!call->top) {
            reject_script_message(reply, refusal(call->command));
            return TRUE;
        }
        // Anything thrown by the check, the lookup or a handler running during delivery is caught
        // below and rejected.
        dispatch(w, *call, jsc_value_get_context(value), reply);
    } catch (const std::exception& e) {
        reject_script_message(reply, std::string("IPC failure: ") + e.what());
    }
    return TRUE;
}

}  // namespace

void attach_bridge(window_impl& w) {
    WebKitUserContentManager* content = w.content_manager();
    const auto& names = w.app->context.wire;
    const std::string& handler = names.message_handler;
    const std::string& world = names.bridge_world;
    // The signal is connected first: a message can only arrive once the handler is registered.
    w.connections.push_back(signal_connection::connect(
        content, ("script-message-with-reply-received::" + handler).c_str(), on_message, &w));
    // Registered in the bridge world only, so scripts in the page's own world cannot reach this
    // handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
    // The transport script shares that world, and is therefore the only script there that can
    // post.
    add_user_script(content, bridge::transport_script(names), world.c_str());

    const auto& context = w.app->context;
    // Page scripts go into the page's own world, and only when the config asks for the global page
    // API.
    if (context.config.with_global_page_api)
        for (const auto& script : context.page_scripts) add_user_script(content, script, nullptr);
}

// Uses the same world as the transport script, so such scripts can talk to the bridge.
void add_bridge_world_script(window_impl& w, std::string_view source) {
    add_user_script(w.content_manager(), source, w.app->context.wire.bridge_world.c_str());
}

}  // namespace fw::detail
