// The URL opener's command and its link handling: addresses the scope admits reach the desktop's
// default handler (a stand-in registered for this test's session) as one argument; everything else
// is refused with the exact text and starts nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "fw/app.hpp"
#include "fw/opener.hpp"
#include "fw/window.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

// A desktop entry that handles http, https and mailto for this session and logs how it was started.
std::filesystem::path install_stand_in_handler(const gui::isolated_session& session) {
    // The script logs "$#|$*", the argument count and then the arguments, so a log line starting
    // "1|" shows that the handler received the address as exactly one argument.
    const auto log = session.home() / "opened.log";
    const auto script = session.home() / "stand-in-handler.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$*\" >> '" << log.string() << "'\n";
    ::chmod(script.c_str(), 0755);
    // The entry goes in the session's data-home applications directory, where handler lookup finds
    // it; its %u field passes a single address per start.
    std::filesystem::create_directories(session.data_home() / "applications");
    std::ofstream(session.data_home() / "applications" / "stand-in.desktop")
        << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    // Putting mimeapps.list in the session's config home makes this entry the default for http,
    // https and mailto, so an open request that names no application goes to the script.
    std::ofstream(session.config_home() / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=stand-in.desktop\n"
           "x-scheme-handler/https=stand-in.desktop\nx-scheme-handler/mailto=stand-in.desktop\n";
    return log;
}

// A multiset ignores the order in which handler processes append, which is not fixed, while
// keeping duplicates: the modified link is opened twice, by ctrl and by shift.
std::multiset<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::multiset<std::string> out;
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

const std::string links_page =
    "<!doctype html><html><body>\n"
    "<a id='blank' href='https://example.com/docs?x=1' target='_blank'>new tab</a>\n"
    "<a id='modified' href='https://example.com/modified'>modified</a>\n"
    "<a id='nested' href='https://example.com/nested' target='_blank'><span id='inner'>inner</span></a>\n"
    "<a id='upper' href='https://example.com/upper' target='_BLANK'>upper</a>\n"
    "<a id='mail' href='mailto:someone@example.com' target='_blank'>mail</a>\n"
    "<a id='private' href='https://example.com/private/x' target='_blank'>private</a>\n"
    "<a id='cancelled' href='https://example.com/cancelled' target='_blank'>cancelled</a>\n"
    "<a id='no-address' target='_blank'><span id='no-address-inner'>none</span></a>\n"
    "<a id='plain' href='#plain'>plain</a>\n"
    "<a id='other-scheme' href='ftp://example.com/file' target='_blank'>ftp</a>\n"
    "<script>document.getElementById('cancelled').addEventListener('click', e => e.preventDefault());\n"
    // Listening after the link handling, the page sees whether it took the click over, then keeps
    // the new window from opening.
    "window.addEventListener('click', e => {\n"
    "  if (e.target.id !== 'upper') return;\n"
    "  window.upperTakenOver = e.defaultPrevented;\n"
    "  e.preventDefault();\n"
    "});</script>\n"
    "</body></html>";

// Each click reports whether it was cancelled (by the page or by the link handling).
const std::string click_all =
    "const click = (id, init) => !document.getElementById(id).dispatchEvent(new MouseEvent('click',"
    " Object.assign({bubbles: true, cancelable: true, composed: true, button: 0}, init)));\n"
    "return {\n"
    "  mail: click('mail'), private: click('private'), cancelled: click('cancelled'),\n"
    "  no_address: click('no-address-inner'), plain: click('plain'), other_scheme: click('other-scheme'),\n"
    "  alt: click('blank', {altKey: true}), meta: click('blank', {metaKey: true}),\n"
    "  blank: click('blank'), modified: click('modified', {ctrlKey: true}), nested: click('inner'),\n"
    "  shifted: click('modified', {shiftKey: true}), upper: (click('upper'), window.upperTakenOver),\n"
    "};";

fw::acl::policy opener_policy(const gui::page_server& server) {
    fw::acl::scope site;
    // Allowing both the wildcard and the bare site address lets a bare-address openUrl through; it
    // reaches the handler with a trailing slash, while the same address with only a query is
    // refused.
    site.allow = {json{{"url", "https://example.com/*"}}, json{{"url", "https://example.com"}}};
    // The deny entry takes priority over the allow wildcard: both the private link and the private
    // openUrl call match the wildcard, yet neither is opened.
    site.deny = {json{{"url", "https://example.com/private*"}}};
    // scope_id 1 ties this command grant to the scope map passed as the second argument.
    return gui::make_policy({{.commands = {"plugin:opener|open_url"},
                              .origins = {gui::remote_origin("http://127.0.0.1:" + std::to_string(server.port()) + "/*")},
                              .scope_id = 1}},
                            {{1, site}});
}

TEST(UrlOpener, LinksAndOpenCallsReachTheDefaultHandlerOnlyWhereTheScopeAllows) {
    gui::isolated_session session;
    const auto log = install_stand_in_handler(session);
    gui::page_server server({{"/links", {.body = links_page}}});
    json clicks, calls;
    std::multiset<std::string> opened;
    // The plugin's boolean turns link handling on; the second case passes false to show how clicks
    // behave without it.
    const int status = gui::run_scenario(
        std::move(fw::app_builder().plugin(std::make_unique<fw::opener::plugin>(true))),
        gui::bridge_context(opener_policy(server)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(app, {.label = "main", .url = server.parsed_url("/links"), .title = "Main"});
            if (!w) return std::unexpected(w.error());
            return {};
        },
        [&](const fw::app_handle&) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(server.url("/links")));
            if (auto r = main.run(click_all)) clicks = *r;
            // Each settled call yields {ok, value} or {ok, error}; in order they try an admitted
            // address, a plain-http address, a named application, mailto, a denied path, a query
            // with no path, and a missing url argument.
            if (auto r = main.run("return [\n"
                                  "  await settle(api.opener.openUrl('https://example.com')),\n"
                                  "  await settle(api.opener.openUrl('http://example.com/')),\n"
                                  "  await settle(api.opener.openUrl('https://example.com/x', 'stand-in')),\n"
                                  "  await settle(api.opener.openUrl('mailto:someone@example.com')),\n"
                                  "  await settle(api.opener.openUrl('https://example.com/private/y')),\n"
                                  "  await settle(api.opener.openUrl('https://example.com?q')),\n"
                                  "  await settle(api.invoke('plugin:opener|open_url', {})),\n"
                                  "];"))
                calls = *r;
            // Refused requests start nothing, and each request is handled in turn: once the last
            // admitted one is in the log, every earlier one would be too.
            EXPECT_TRUE(test_support::wait_until([&] { return lines_of(log).size() >= 5; }, 20s));
            // Five admitted opens are expected: the blank, ctrl-modified, shift-modified and
            // nested clicks, plus the bare-address call.
            opened = lines_of(log);
        });

    ASSERT_EQ(status, 0);
    // true means the click was cancelled: mail and private _blank links are taken over but not
    // opened, alt and meta clicks and ftp links are left alone, and upper reports that the
    // handling did not cancel an uppercase _BLANK target.
    EXPECT_EQ(clicks, json::parse(R"({"mail": true, "private": true, "cancelled": true, "no_address": false,
        "plain": false, "other_scheme": false, "alt": false, "meta": false, "blank": true, "modified": true,
        "nested": true, "shifted": true, "upper": false})"));
    const auto refused = [](const char* text) { return json{{"ok", false}, {"error", text}}; };
    // Naming an application is refused even when the address itself is admitted, and an empty
    // argument object is refused with its own message.
    EXPECT_EQ(calls, (json{json{{"ok", true}, {"value", nullptr}}, refused("Not allowed to open url http://example.com/"),
                           refused("Not allowed to open url https://example.com/x with stand-in"),
                           refused("Not allowed to open url mailto:someone@example.com"),
                           refused("Not allowed to open url https://example.com/private/y"),
                           refused("Not allowed to open url https://example.com?q"),
                           refused("open_url needs the url as text")}));
    // Each line starts with "1|", so the address was passed as a single argument; the query string
    // survives, and the bare address gains a trailing slash.
    EXPECT_EQ(opened, (std::multiset<std::string>{"1|https://example.com/docs?x=1", "1|https://example.com/modified",
                                                  "1|https://example.com/modified", "1|https://example.com/nested",
                                                  "1|https://example.com/"}));
}

TEST(UrlOpener, WithoutLinkHandlingClicksBehaveAsThePageDefines) {
    gui::isolated_session session;
    gui::page_server server({{"/links", {.body = links_page}}});
    json clicks;
    const int status = gui::run_scenario(
        std::move(fw::app_builder().plugin(std::make_unique<fw::opener::plugin>(false))),
        gui::bridge_context(opener_policy(server)),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto w = fw::window::build(app, {.label = "main", .url = server.parsed_url("/links"), .title = "Main"});
            if (!w) return std::unexpected(w.error());
            return {};
        },
        [&](const fw::app_handle&) {
            const gui::page main("Main");
            ASSERT_TRUE(main.wait_loaded(server.url("/links")));
            if (auto r = main.run("return !document.getElementById('mail').dispatchEvent(new MouseEvent('click',"
                                  " {bubbles: true, cancelable: true, button: 0}));"))
                clicks = *r;
        });
    ASSERT_EQ(status, 0);
    // false means dispatchEvent returned true: with link handling off, nothing called
    // preventDefault on the mail link's click.
    EXPECT_EQ(clicks, false);
}

}  // namespace
