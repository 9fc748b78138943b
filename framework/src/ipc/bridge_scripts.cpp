/*
 * Builds the two scripts the bridge puts into pages, filling the message handler and event names
 * into fixed sources. The transport script relays each request event to the native handler,
 * prefixed with whether its frame is the top one and with its address, and answers through a
 * response event carrying the call id and a 1 or 0 for success or failure. The link script sends
 * qualifying link clicks to the opener plugin's open_url command instead of letting the page
 * follow them.
 */
#include "ipc/bridge_wire.hpp"
#include "ipc/script_template.hpp"

namespace fw::detail::bridge {
namespace {

// Page code never runs in this world, so the globals used here are the real ones.
constexpr std::string_view transport_source = R"js((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers["@HANDLER@"];
  if (!channel) return;
  var doc = document;
  var callId = /^[1-9][0-9]{0,15}$/;
  // Reused as the page's request events are: see the page API's core script.
  var spareAnswer = null;
  function answer(text) {
    var e = spareAnswer;
    spareAnswer = null;
    if (e) e.initCustomEvent("@RESPONSE@", false, false, text);
    else e = new CustomEvent("@RESPONSE@", { detail: text });
    doc.dispatchEvent(e);
    spareAnswer = e;
  }
  // The request passes through as the text it came in; only its id is split off.
  doc.addEventListener("@REQUEST@", function (e) {
    var detail = e.detail;
    if (typeof detail !== "string") return;
    var cut = detail.indexOf("\n");
    var id = detail.slice(0, cut);
    if (cut < 0 || !callId.test(id)) return;
    var sent = (window === window.top ? "1" : "0") + location.href + "\n" + detail.slice(cut + 1);
    channel.postMessage(sent).then(
      function (value) { answer(id + "\n1" + value); },
      function (err) { answer(id + "\n0" + String(err && err.message !== undefined ? err.message : err)); });
  });
})();
)js";

// Listens on the window, at the end of the bubbling path, so that the page's own handlers have had
// their chance to cancel the click.
constexpr std::string_view link_handling_source = R"js((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers["@HANDLER@"];
  if (!channel) return;
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  function nearestLink(path) {
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) return node;
    }
    return null;
  }
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var link = nearestLink(e.composedPath());
    if (!link || !link.hasAttribute("href") || !link.href) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    var address = link.href, scheme;
    try { scheme = new URL(address).protocol; } catch (_) { return; }
    if (schemes.indexOf(scheme) < 0) return;
    e.preventDefault();
    var request = JSON.stringify({ cmd: "plugin:opener|open_url", args: { url: address } });
    channel.postMessage((window === window.top ? "1" : "0") + location.href + "\n" + request)
      .catch(function (err) { console.warn(String(err && err.message !== undefined ? err.message : err)); });
  });
})();
)js";

}  // namespace

// Each placeholder becomes its wire name. The filled script relays a request detail such as 42,
// newline, request text only when the id is 1 to 16 digits without a leading zero; the answer is
// 42, newline, 1 and the value, or 42, newline, 0 and the error message, sent through one reused
// event object.
std::string transport_script(const wire_names& names) {
    return fill_script(transport_source, {{"@HANDLER@", names.message_handler},
                                          {"@REQUEST@", names.request_event},
                                          {"@RESPONSE@", names.response_event}});
}

// Only the handler name is filled in. The filled script acts on plain left clicks without meta or
// alt that no page handler cancelled, on links with target _blank or clicked with ctrl or shift,
// and only for http, https, mailto and tel addresses.
std::string link_handling_script(const wire_names& names) {
    return fill_script(link_handling_source, {{"@HANDLER@", names.message_handler}});
}

}  // namespace fw::detail::bridge
