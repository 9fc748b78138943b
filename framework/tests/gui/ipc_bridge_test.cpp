// The IPC bridge end to end: a page's call is checked against the policy with the page's own
// origin and its window's label, then answered by its handler; refusals carry the exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "fw/acl.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

const std::string plain_page = "<!doctype html><html><body><p>page</p></body></html>";

std::string origin_pattern(const gui::page_server& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/*";
}

// The objects the cases expect for a call that is answered and for one that is refused.
json granted(json value) { return json{{"ok", true}, {"value", std::move(value)}}; }
json refused(std::string message) { return json{{"ok", false}, {"error", std::move(message)}}; }

TEST(IpcBridge, AnswersGrantedCallsAndRefusesTheRestWithExactTexts) {
    gui::isolated_session session;
    gui::page_server server({{"/page", {.body = plain_page}}});
    const auto origin = gui::remote_origin(origin_pattern(server));
    // One grant for the server's origin. plugin:probe|unregistered is granted but has no handler,
    // so its refusal comes after the policy check.
    auto policy = gui::make_policy({{.commands = {"plugin:app|version", "plugin:app|name", "plugin:app|identifier",
                                                  "plugin:app|framework_version", "plugin:app|bundle_type",
                                                  "plugin:app|supports_multiple_windows", "plugin:probe|echo",
                                                  "plugin:probe|later", "plugin:probe|fails", "plugin:probe|throws",
                                                  "plugin:probe|silent", "plugin:probe|unregistered"},
                                     .origins = {origin}}});

    struct call_case {
        const char* call;  // page code giving a promise
        json expected;
    };
    // The cases run in this order within one script, each awaited before the next.
    const std::vector<call_case> cases = {
        {"api.invoke('plugin:app|version')", granted("1.2.3")},
        {"api.invoke('plugin:app|name')", granted(gui::product_name)},
        {"api.invoke('plugin:app|identifier')", granted(gui::identifier)},
        {"api.invoke('plugin:app|supports_multiple_windows')", granted(true)},
        {"api.invoke('plugin:app|bundle_type')", granted(nullptr)},
        // Not granted, a name differing only in case, an application command from a remote page.
        {"api.invoke('plugin:window|hide')", refused("Command plugin:window|hide not allowed by ACL")},
        {"api.invoke('plugin:app|Version')", refused("Command plugin:app|Version not allowed by ACL")},
        {"api.invoke('version')", refused("Command version not allowed by ACL")},
        {"api.invoke('plugin:dialog|message', {message: 'hi'})", refused("Command plugin:dialog|message not allowed by ACL")},
        // Granted, but no handler has that name.
        {"api.invoke('plugin:probe|unregistered')", refused("Command plugin:probe|unregistered not found")},
        // The handler sees the arguments and labels; answers from another thread count once.
        {"api.invoke('plugin:probe|echo', {text: 'a \\u2028 \"b\"', n: [1, 2.5, null]})",
         granted({{"args", {{"text", "a \u2028 \"b\""}, {"n", {1, 2.5, nullptr}}}},
                  {"window", "main"},
                  {"webview", "main"},
                  {"command", "plugin:probe|echo"},
                  {"scope_allow", json::array()}})},
        {"api.invoke('plugin:probe|echo')",
         granted({{"args", json::object()},
                  {"window", "main"},
                  {"webview", "main"},
                  {"command", "plugin:probe|echo"},
                  {"scope_allow", json::array()}})},
        {"api.invoke('plugin:probe|later')", granted({{"from", "worker"}})},
        {"api.invoke('plugin:probe|fails')", refused("the probe failed as asked")},
        {"api.invoke('plugin:probe|throws')", refused("the probe threw")},
        {"api.invoke('plugin:probe|silent')", refused("Command plugin:probe|silent gave no answer")},
        // Malformed calls are refused, and the bridge keeps working after them.
        {"api.invoke('plugin:probe|echo', [1, 2])",
         refused("malformed IPC message: the arguments of plugin:probe|echo are not an object")},
        {"api.invoke(42)", refused("the command name must be a string")},
    };

    json results;
    json version;
    json forged;
    json namespaces;
    const int status = gui::run_scenario(
        std::move(fw::app_builder().plugin(std::make_unique<gui::probe_plugin>())), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(app, {.label = "main", .url = server.parsed_url("/page"), .title = "Main"});
            if (!w) return std::unexpected(w.error());
            return {};
        },
        [&](const fw::app_handle&) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(server.url("/page")));
            std::string body = "const out = [];\n";
            // Each call is awaited before the next starts, so a malformed call earlier in the list
            // must not stop the ones after it.
            for (const auto& c : cases) body += "out.push(await settle(" + std::string(c.call) + "));\n";
            body += "return out;";
            auto ran = main.run(body);
            ASSERT_TRUE(ran.has_value()) << ran.error().message;
            results = *ran;
            // Only checked to be a non-empty string; its value is not fixed.
            if (auto v = main.run("return await settle(api.invoke('plugin:app|framework_version'));")) version = *v;
            // The api namespaces must be functions even when the command they reach is refused.
            // Assigning null to window.__FW__ must leave it an object.
            if (auto n = main.run("return [typeof api.dialog.message, typeof api.opener.openUrl, typeof api.updater.check,"
                                  " await settle(api.updater.check()),"
                                  " (() => { try { window.__FW__ = null; } catch (e) {} return typeof window.__FW__; })()];"))
                namespaces = *n;
            // Requests the page forges itself go through the same check as any other.
            auto sent = main.run(
                "const numbered = new Promise(resolve => document.addEventListener('__fw_response',"
                " e => { if (e.detail.startsWith('424242\\n')) resolve(e.detail); }));\n"
                "document.dispatchEvent(new CustomEvent('__fw_request',"
                " {detail: 'forged\\n' + JSON.stringify({cmd: 'plugin:window|hide', args: {}})}));\n"
                "document.dispatchEvent(new CustomEvent('__fw_request',"
                " {detail: '424242\\n' + JSON.stringify({cmd: 'plugin:window|hide', args: {}})}));\n"
                "document.dispatchEvent(new CustomEvent('__fw_request', {detail: '{not json'}));\n"
                "return await numbered;");
            if (sent) forged = *sent;
        });

    ASSERT_EQ(status, 0);
    ASSERT_TRUE(results.is_array());
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(results[i], cases[i].expected) << cases[i].call;
    // Only the result's success and value shape are checked here; the exact value is tested above.
    EXPECT_EQ(version["ok"], true);
    EXPECT_TRUE(version["value"].is_string() && !version["value"].get<std::string>().empty()) << version;
    EXPECT_EQ(namespaces, (json{"function", "function", "function", refused("Command plugin:updater|check not allowed by ACL"),
                                "object"}));
    // The forged request is refused like any other call, and its answer begins with the same id
    // and a newline.
    EXPECT_EQ(forged, "424242\n0Command plugin:window|hide not allowed by ACL");
}

// The page's origin is its own address, scheme, host and port, and the window label must match.
TEST(IpcBridge, RefusesPagesOfOtherOriginsAndWindowsOfOtherLabels) {
    gui::isolated_session session;
    gui::page_server granted_server({{"/page", {.body = plain_page}}});
    gui::page_server other_port({{"/page", {.body = plain_page}}});
    // "main*" admits labels beginning with main, so the window labelled side is refused on its
    // label alone.
    auto policy = gui::make_policy({{.commands = {"plugin:app|version"},
                                     .origins = {gui::remote_origin(origin_pattern(granted_server))},
                                     .window = "main*"}});

    struct window_case {
        const char* label;
        std::string url;
        bool allowed;
    };
    // A query and a fragment do not change the origin. The other port is refused, and so is
    // localhost at the granted port, because the pattern names 127.0.0.1.
    const std::vector<window_case> windows = {
        {"main-granted", granted_server.url("/page?query=1#fragment"), true},
        {"main-other-port", other_port.url("/page"), false},
        {"main-by-name", "http://localhost:" + std::to_string(granted_server.port()) + "/page", false},
        {"side", granted_server.url("/page"), false},
    };

    std::vector<json> answers;
    const int status = gui::run_scenario(
        fw::app_builder(), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            for (const auto& w : windows) {
                auto built = fw::window::build(
                    app, {.label = w.label, .url = fw::url::parse(w.url).value(), .title = w.label, .focused = false});
                if (!built) return std::unexpected(built.error());
            }
            return {};
        },
        [&](const fw::app_handle&) {
            for (const auto& w : windows) {
                const gui::page p(w.label);
                // The wait uses the URL up to the query. For example, ".../page?query=1#fragment"
                // becomes ".../page"; a URL without '?' is used whole.
                EXPECT_TRUE(p.wait_loaded(w.url.substr(0, w.url.find('?')))) << w.label;
                auto answer = p.run("return await settle(api.invoke('plugin:app|version'));");
                // A failed script run is stored as its error text, so the comparison fails and
                // shows the message.
                answers.push_back(answer ? *answer : json(answer.error().message));
            }
        });

    ASSERT_EQ(status, 0);
    ASSERT_EQ(answers.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(answers[i], windows[i].allowed ? granted("1.2.3") : refused("Command plugin:app|version not allowed by ACL"))
            << windows[i].label;
}

// A cross-origin frame gets no bridge of its own and cannot reach the top page's, so it cannot
// borrow the top page's grant.
TEST(IpcBridge, CrossOriginFrameCannotInvokeOrSpeakForTheTopPage) {
    gui::isolated_session session;
    // Each attempt records its result as text, or "threw" plus the error name, and the report is
    // posted to the frame's own server.
    const std::string frame_script =
        "<!doctype html><html><body><script>\n"
        "const report = {};\n"
        "const attempt = (name, f) => { try { report[name] = String(f()); } catch (e) { report[name] = 'threw ' + e.name; } };\n"
        "attempt('own_api', () => typeof window.__FW__);\n"
        "attempt('own_handlers', () => typeof window.webkit);\n"
        "attempt('top_api', () => typeof top.__FW__.invoke);\n"
        "attempt('top_invoke', () => top.__FW__.invoke('plugin:probe|record', {from: 'frame'}));\n"
        "attempt('top_event', () => top.document.dispatchEvent(new CustomEvent('__fw_request',"
        " {detail: '7\\n' + JSON.stringify({cmd: 'plugin:probe|record', args: {from: 'frame-event'}})})));\n"
        "attempt('post_message', () => { top.postMessage(JSON.stringify({id: 8, cmd: 'plugin:probe|record',"
        " args: {from: 'frame-message'}}), '*'); return 'sent'; });\n"
        "fetch('/report', {method: 'POST', body: JSON.stringify(report)});\n"
        "</script></body></html>";
    // A server of its own gives the frame a different port, and so a different origin from the top
    // page.
    gui::page_server frame_server({{"/frame", {.body = frame_script}}});
    const std::string top_page = "<!doctype html><html><body><iframe src=\"" + frame_server.url("/frame") +
                                 "\"></iframe></body></html>";
    gui::page_server top_server({{"/top", {.body = top_page}}});

    // Only the top page's origin is granted plugin:probe|record.
    auto policy = gui::make_policy({{.commands = {"plugin:probe|record"},
                                     .origins = {gui::remote_origin(origin_pattern(top_server))}}});
    std::vector<gui::probe_plugin::call> calls;
    json top_answer;
    const int status = gui::run_scenario(
        std::move(fw::app_builder().plugin(std::make_unique<gui::probe_plugin>())), gui::bridge_context(std::move(policy)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(app, {.label = "main", .url = top_server.parsed_url("/top"), .title = "Main"});
            if (!w) return std::unexpected(w.error());
            return {};
        },
        [&](const fw::app_handle& app) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(top_server.url("/top")));
            // Waits up to 20 seconds for the frame's report before the top page makes its own
            // call.
            EXPECT_TRUE(test_support::wait_until([&] { return !frame_server.posted("/report").empty(); }, 20s));
            // The top page's own call comes last: once it is recorded, anything the frame sent is too.
            auto answer = main.run("return await settle(api.invoke('plugin:probe|record', {from: 'top'}));");
            if (answer) top_answer = *answer;
            // Read after the top page's call is answered, so every call that reached the plug-in
            // is listed.
            calls = app.plugin<gui::probe_plugin>()->recorded();
        });

    ASSERT_EQ(status, 0);
    EXPECT_EQ(top_answer, granted(nullptr));
    // Exactly one recorded call, and it came from the top page, so none of the frame's attempts
    // reached the plug-in.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (json{{"from", "top"}}));
    ASSERT_EQ(frame_server.posted("/report").size(), 1u);
    const json report = json::parse(frame_server.posted("/report")[0]);
    EXPECT_EQ(report["own_api"], "undefined");
    EXPECT_EQ(report["own_handlers"], "undefined");
    EXPECT_EQ(report["top_api"], "threw SecurityError");
    EXPECT_EQ(report["top_invoke"], "threw SecurityError");
    EXPECT_EQ(report["top_event"], "threw SecurityError");
    // postMessage itself succeeds, but the single recorded call shows the message was not turned
    // into a command.
    EXPECT_EQ(report["post_message"], "sent");
}

}  // namespace
