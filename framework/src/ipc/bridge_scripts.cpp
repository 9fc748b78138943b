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
  function answer(message) {
    doc.dispatchEvent(new CustomEvent("@RESPONSE@", { detail: JSON.stringify(message) }));
  }
  doc.addEventListener("@REQUEST@", function (e) {
    if (typeof e.detail !== "string") return;
    var id;
    try { id = JSON.parse(e.detail).id; } catch (_) { return; }
    if (typeof id !== "number") return;
    var sent = JSON.stringify({ url: location.href, top: window === window.top, request: e.detail });
    channel.postMessage(sent).then(
      function (value) { answer({ id: id, ok: true, value: value }); },
      function (err) { answer({ id: id, ok: false, error: String(err && err.message !== undefined ? err.message : err) }); });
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
    var request = JSON.stringify({ id: 0, cmd: "plugin:opener|open_url", args: { url: address } });
    channel.postMessage(JSON.stringify({ url: location.href, top: window === window.top, request: request }))
      .catch(function (err) { console.warn(String(err && err.message !== undefined ? err.message : err)); });
  });
})();
)js";

}  // namespace

std::string_view transport_script() {
    static const std::string script = fill_script(
        transport_source, {{"@HANDLER@", handler_name}, {"@REQUEST@", request_event}, {"@RESPONSE@", response_event}});
    return script;
}

std::string_view link_handling_script() {
    static const std::string script = fill_script(link_handling_source, {{"@HANDLER@", handler_name}});
    return script;
}

}  // namespace fw::detail::bridge
