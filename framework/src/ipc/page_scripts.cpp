/*
 * Builds the page-world scripts by filling the global object's name and the two event names into
 * fixed JavaScript sources. The core script defines that global object: invoke numbers each call,
 * dispatches "<id>\n<request JSON>" as a request event, and keeps the promise until a response
 * event with that id settles it, ignoring responses whose id has no pending call. The plug-in
 * scripts attach dialog, opener and updater namespaces to the object and do nothing when it is
 * absent, so they must run after the core script.
 */
#include "fw/page_scripts.hpp"

#include <string>

#include "ipc/script_template.hpp"

namespace fw::page_scripts {
namespace {

// Takes the built-ins it relies on at document start, before the page's own scripts could replace
// them. The object cannot be replaced; plug-in scripts add their namespaces to it.
constexpr std::string_view core_source = R"js((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "@GLOBAL@")) return;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listenTo = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent, NativePromise = Promise, NativeMap = Map, NativeError = Error;
  var initCustom = CustomEvent.prototype.initCustomEvent;
  var stringify = JSON.stringify, parse = JSON.parse;
  var indexOf = String.prototype.indexOf, slice = String.prototype.slice, charAt = String.prototype.charAt;
  var later = window.setTimeout.bind(window);

  var pending = new NativeMap();
  var lastId = 0;
  listenTo.call(doc, "@RESPONSE@", function (e) {
    var detail = e.detail;
    if (typeof detail !== "string") return;
    var cut = indexOf.call(detail, "\n");
    if (cut < 0) return;
    var id = +slice.call(detail, 0, cut);
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    var text = slice.call(detail, cut + 2);
    if (charAt.call(detail, cut + 1) !== "1") { call.reject(new NativeError(text || "IPC call failed")); return; }
    var value;
    try { value = parse(text); } catch (err) { call.reject(err); return; }
    call.resolve(value);
  });

  // Once dispatched, a request event is initialised again for the next call: a call then makes no
  // event object in either world. A call made while one is dispatched takes a new one.
  var spareRequest = null;
  function send(detail) {
    var e = spareRequest;
    spareRequest = null;
    if (e) initCustom.call(e, "@REQUEST@", false, false, detail);
    else e = new Custom("@REQUEST@", { detail: detail });
    dispatch.call(doc, e);
    spareRequest = e;
  }

  function invoke(command, args) {
    return new NativePromise(function (resolve, reject) {
      if (typeof command !== "string") throw new TypeError("the command name must be a string");
      var id = ++lastId;
      var detail = id + "\n" + stringify({ cmd: command, args: args === undefined ? {} : args });
      pending.set(id, { resolve: resolve, reject: reject });
      send(detail);
    });
  }

  // Event name -> listeners in the order listen() was called. A listener takes events once the native
  // side has granted it; while any grant is outstanding, arriving events wait, so that those sent
  // around the page's start (and queued natively until it loaded) reach the listeners it asked for.
  var listeners = new NativeMap();
  var registering = 0;
  var held = [];
  function drop(name, matches) {
    var list = listeners.get(name);
    if (!list) return;
    for (var i = 0; i < list.length; i++) {
      if (matches(list[i])) { list.splice(i, 1); break; }
    }
    if (list.length === 0) listeners.delete(name);
  }
  // One listener that throws does not keep the event from the others.
  function deliver(name, payload) {
    var list = listeners.get(name);
    if (!list) return;
    list.slice().forEach(function (entry) {
      if (!entry.active) return;
      try { entry.handler({ event: name, id: entry.id, payload: payload }); }
      catch (err) { later(function () { throw err; }); }
    });
  }
  function settled() {
    registering -= 1;
    if (registering !== 0) return;
    var queued = held;
    held = [];
    queued.forEach(function (e) { deliver(e[0], e[1]); });
  }
  function unlisten(name, id) {
    drop(name, function (entry) { return entry.id === id; });
    return invoke("plugin:event|unlisten", { event: name, eventId: id });
  }

  var api = {
    invoke: invoke,
    event: {
      listen: function (name, handler) {
        if (typeof handler !== "function") return NativePromise.reject(new TypeError("the handler must be a function"));
        var entry = { id: null, handler: handler, active: false };
        var list = listeners.get(name);
        if (!list) { list = []; listeners.set(name, list); }
        list.push(entry);
        registering += 1;
        return invoke("plugin:event|listen", { event: name, target: { kind: "Any" } }).then(function (id) {
          entry.id = id;
          entry.active = true;
          settled();
          return function () { return unlisten(name, id); };
        }, function (err) {
          drop(name, function (e) { return e === entry; });
          settled();
          throw err;
        });
      },
      unlisten: unlisten,
      emit: function (name, payload) {
        return invoke("plugin:event|emit", { event: name, payload: payload });
      },
      emitTo: function (target, name, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: name, payload: payload });
      }
    },
    __dispatch: function (name, payload) {
      if (registering !== 0) { held.push([name, payload]); return; }
      deliver(name, payload);
    }
  };
  Object.defineProperty(window, "@GLOBAL@", { value: api, writable: false, configurable: false, enumerable: false });
})();
)js";

// Every dialog call wraps its arguments under "message" and "options", with {} standing in for
// missing options, and returns invoke's promise; open and save send the options alone.
constexpr std::string_view dialog_source = R"js((function () {
  "use strict";
  var api = window.@GLOBAL@;
  if (!api || typeof api.invoke !== "function") return;
  var invoke = api.invoke;
  api.dialog = {
    message: function (message, options) { return invoke("plugin:dialog|message", { message: message, options: options || {} }); },
    ask: function (message, options) { return invoke("plugin:dialog|ask", { message: message, options: options || {} }); },
    confirm: function (message, options) { return invoke("plugin:dialog|confirm", { message: message, options: options || {} }); },
    open: function (options) { return invoke("plugin:dialog|open", { options: options || {} }); },
    save: function (options) { return invoke("plugin:dialog|save", { options: options || {} }); }
  };
})();
)js";

// openWith travels as the "with" member; when it is undefined, JSON.stringify leaves that member
// out of the request.
constexpr std::string_view opener_source = R"js((function () {
  "use strict";
  var api = window.@GLOBAL@;
  if (!api || typeof api.invoke !== "function") return;
  var invoke = api.invoke;
  api.opener = {
    openUrl: function (url, openWith) { return invoke("plugin:opener|open_url", { url: url, with: openWith }); }
  };
})();
)js";

// Unlike the other namespaces, the options object itself is sent as the arguments rather than
// wrapped in an "options" member; {} is sent when none is given.
constexpr std::string_view updater_source = R"js((function () {
  "use strict";
  var api = window.@GLOBAL@;
  if (!api || typeof api.invoke !== "function") return;
  var invoke = api.invoke;
  api.updater = {
    check: function (options) { return invoke("plugin:updater|check", options || {}); },
    download: function (options) { return invoke("plugin:updater|download", options || {}); },
    install: function (options) { return invoke("plugin:updater|install", options || {}); },
    downloadAndInstall: function (options) { return invoke("plugin:updater|download_and_install", options || {}); }
  };
})();
)js";

// Fills the same three names into every source, so scripts built from one wire_names agree with
// one another. fill_script resumes its search after each inserted value, so a name that itself
// contains a placeholder is not expanded again.
std::string with_names(std::string_view source, const wire_names& names) {
    return detail::fill_script(source, {{"@GLOBAL@", names.global_object},
                                        {"@REQUEST@", names.request_event},
                                        {"@RESPONSE@", names.response_event}});
}

}  // namespace

// Running the core script a second time in the same window does nothing, because it returns when
// the global already exists. Its listen() counts grants still awaited, and __dispatch holds native
// events until that count falls to zero. A listener is removed locally before unlisten is sent,
// and a listener that throws has its error rethrown later through setTimeout.
std::string core(const wire_names& names) { return with_names(core_source, names); }
// The dialog script reads the global when it runs, so it must be injected after the core one; the
// same holds for the next two.
std::string dialog(const wire_names& names) { return with_names(dialog_source, names); }
std::string opener(const wire_names& names) { return with_names(opener_source, names); }
std::string updater(const wire_names& names) { return with_names(updater_source, names); }

}  // namespace fw::page_scripts
