// The answer to one page call: wraps WebKit's one-time reply of a script message in an ipc::reply.
// Made on the main thread; the ipc::reply may be called from any thread, and its copies destroyed anywhere.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "fw/ipc.hpp"

namespace fw::detail {

// Takes a reference of its own on `reply`. Values go back as JSON text; errors as their message.
// When every copy is dropped without an answer, the call is rejected with
// "Command <command> gave no answer" rather than left pending.
ipc::reply make_script_reply(WebKitScriptMessageReply* reply, JSCContext* js, std::string command);

// Answers at once on the main thread (for refusals found before any handler runs).
void reject_script_message(WebKitScriptMessageReply* reply, const std::string& message);

}  // namespace fw::detail
