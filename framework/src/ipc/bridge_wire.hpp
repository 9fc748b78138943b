// The wire format between a page and the native IPC bridge, and the scripts that speak it.
// Any thread: constants and pure functions.
//
// A call travels in four hops, each carrying text only; a call id is a positive decimal number,
// and <request> is the JSON text {"cmd": <wire name>, "args": <value>}. The names are the
// application's (wire_names):
//  1. page world -> bridge world: a CustomEvent `request_event` on `document` whose detail is
//       <id> "\n" <request>
//  2. bridge world -> native: postMessage to the handler `message_handler` (registered, with reply,
//     in the world `bridge_world` only) of
//       ("1" when sent from the top frame, else "0") location.href "\n" <request, unchanged>
//     (a serialised URL holds no line feed). The bridge world is injected into the top frame alone;
//     page code cannot reach it or forge what it reports.
//  3. native -> bridge world: the reply resolves with the answer as JSON text, or rejects with the
//     refusal's message.
//  4. bridge world -> page world: a CustomEvent `response_event` on `document` whose detail is
//       <id> "\n1" <answer JSON text>   or   <id> "\n0" <error message>
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fw/acl.hpp"
#include "fw/error.hpp"
#include "fw/json.hpp"
#include "fw/url.hpp"
#include "fw/wire_names.hpp"

namespace fw::detail::bridge {

// Runs in the bridge world of the top frame at document start: carries requests from the page to
// the handler and answers back.
std::string transport_script(const wire_names& names);

// Runs in the bridge world of the top frame at document start, when the URL opener handles links:
// sends new-tab and modified clicks on http, https, mailto and tel links to "plugin:opener|open_url".
std::string link_handling_script(const wire_names& names);

// One message as the bridge world posts it (hop 2).
struct message {
    std::string url;      // the sending document's address
    bool top = false;     // sent from the top frame
    std::string command;  // wire name
    json args;            // an object; an empty one when the page passed none
};

// Refuses anything but the shape above: no frame flag or no line feed, a request that is not JSON
// or not an object, a command name missing or not text, arguments that are neither an object nor
// absent/null.
result<message> parse_message(std::string_view text);

// The address a web view shows, parsed once: kept while the view shows the same address text.
struct shown_page {
    std::string address;
    std::optional<fw::url> parsed;  // nothing when the address does not parse or has no host
    // The shown page itself as the access checker sees it: local on `local_scheme`, else remote.
    std::optional<acl::page_origin> origin;
};
shown_page read_shown_page(std::string_view view_url, std::string_view local_scheme);

// Where the call comes from, decided by the address the sending document reported and the one the
// web view shows now: both must parse, have a host and share scheme, host and port (during a
// navigation they differ, and the call is refused rather than credited to the wrong page). A page on
// `local_scheme` is local; any other is remote with the reported address.
result<acl::page_origin> caller_origin(std::string_view reported_url, const shown_page& shown,
                                       std::string_view local_scheme);
result<acl::page_origin> caller_origin(std::string_view reported_url, std::string_view view_url,
                                       std::string_view local_scheme);

}  // namespace fw::detail::bridge
