// Page commands as native code sees them: the call's context, its one-time reply, and the table
// of handlers by wire name that the IPC bridge dispatches to after the access check.
// Handlers run on the main thread; a reply may be sent from any thread, exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "fw/acl.hpp"
#include "fw/app.hpp"
#include "fw/error.hpp"
#include "fw/json.hpp"
#include "fw/window.hpp"

namespace fw::ipc {

struct invoke_context {
    app_handle app;
    std::string command;         // the wire name the page called
    fw::window window;           // the window that holds the calling page
    std::string webview_label;
    json args;                   // the object the page passed (an empty object when none)
    acl::scope scope;            // entries of the scopes that admitted the call
};

// Answers the page's promise: a value resolves it, an error rejects it with the error's message.
// Safe to call from any thread; later calls after the first are ignored.
using reply = std::function<void(result<json>)>;

// Called on the main thread after the access check; it may keep the reply and answer later. An
// exception it throws rejects the page's promise with the exception's message.
using command_handler = std::function<void(invoke_context, reply)>;

// "plugin:<plugin>|<command>".
inline std::string wire_name(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

// When the bridge runs a handler: from the main loop once the page's message has been taken (what
// any handler may rely on: it may close its own window), or at once, inside the message's delivery,
// for a query that only reads and answers before it returns.
enum class run_mode { from_loop, during_delivery };

class command_registry {
public:
    struct entry {
        command_handler handler;
        run_mode mode = run_mode::from_loop;
    };

    // False when a handler of that name exists already, or when `handler` is empty.
    bool add(std::string wire_name, command_handler handler, run_mode mode = run_mode::from_loop);
    const command_handler* find(std::string_view wire_name) const;
    const entry* find_entry(std::string_view wire_name) const;

private:
    std::map<std::string, entry, std::less<>> m_handlers;
};

// Convenience for handlers that answer at once.
template <typename F>
command_handler sync_handler(F body) {
    return [body = std::move(body)](invoke_context context, reply done) { done(body(context)); };
}

}  // namespace fw::ipc
