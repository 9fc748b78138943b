// The application's own scheme: embedded pages decompressed, with the content security policy and
// the page's script hashes as the response header; pages there are the local origin, and other
// pages can neither load nor fetch from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.hpp"
#include "bridge_harness.hpp"
#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/window.hpp"

namespace {

using namespace std::chrono_literals;
using fw::json;

// Hashes the exact bytes of `script` with GLib's SHA-256, base64-encodes the digest and wraps it
// as a quoted 'sha256-…' source, the form a content security policy uses for script hashes. It
// matches only if the page holds exactly these bytes between its script tags, so index_page
// splices the scripts in with no surrounding whitespace.
std::string sha256_source(std::string_view script) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
    // A SHA-256 digest is 32 bytes; `length` goes in as the buffer size and comes back as the
    // number of bytes written.
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string out = "'sha256-" + std::string(encoded) + "'";
    g_free(encoded);
    return out;
}

// The hashed script watches for the policy's refusal of the other one, which reports the policy
// text that the page was served with.
const std::string hashed_script =
    "document.documentElement.dataset.hashed = 'ran';"
    "document.addEventListener('securitypolicyviolation', e => {"
    " document.documentElement.dataset.policy = e.originalPolicy; });";
// It sets a marker only if it runs, so a null `unhashed` in the result shows the policy refused
// it.
const std::string unhashed_script = "document.documentElement.dataset.unhashed = 'ran';";
// The hashed script comes first so that its violation listener is in place before the browser
// refuses the second script.
const std::string index_page = "<!doctype html><html><head><script>" + hashed_script + "</script><script>" +
                               unhashed_script + "</script></head><body>embedded</body></html>";
// The test expects the served policy to be this text with the page's hash added after
// 'unsafe-inline' in script-src.
const std::string base_policy = "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'";

// Grants the identifier command only to the local origin and the name command only to the test
// server's pages. Both grants use "main*", which matches the labels "main" and "main-remote", so
// any refusal comes from the origin. Assets are stored brotli-compressed, and the script hash is
// keyed by "/index.html", so it applies to that page alone.
fw::app_context scheme_context(const gui::page_server& server) {
    auto policy = gui::make_policy(
        {{.commands = {"plugin:app|identifier"}, .origins = {fw::acl::grant_origin::local()}, .window = "main*"},
         {.commands = {"plugin:app|name"},
          .origins = {gui::remote_origin("http://127.0.0.1:" + std::to_string(server.port()) + "/*")},
          .window = "main*"}});
    auto context = gui::bridge_context(std::move(policy));
    context.config.security.csp = base_policy;
    context.assets.files.emplace("/index.html", gui::brotli_stored(index_page));
    context.assets.files.emplace("/data.json", gui::brotli_stored(R"({"stored": true})"));
    context.assets.script_hashes.emplace("/index.html", std::vector<std::string>{sha256_source(hashed_script)});
    return context;
}

// The HTTP status of the main resource of the window titled `title`, read on the main thread.
unsigned response_status(const std::string& title) {
    // WebKit objects are touched only on the main thread. Each missing link (no window, no main
    // resource, no response) gives 0, which no served case expects, so a lookup failure shows up
    // as a mismatch.
    return fw::main_thread::invoke([&]() -> unsigned {
        WebKitWebView* view = gui::web_view_of(gui::gtk_window_titled(title));
        WebKitWebResource* resource = view ? webkit_web_view_get_main_resource(view) : nullptr;
        WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
        return response ? webkit_uri_response_get_status_code(response) : 0;
    });
}

// Turns a failed run into its message string, so EXPECT_EQ prints the error in place of the
// expected object.
json run_or_error(const gui::page& p, std::string_view body) {
    auto r = p.run(body);
    return r ? *r : json(r.error().message);
}

// One embedded window, one remote window and one window per served case are open at once; their
// results are read after run() returns.
TEST(AppScheme, ServesTheEmbeddedPageUnderItsPolicyAsALocalPage) {
    gui::isolated_session session;
    gui::page_server server({{"/remote", {.body = "<!doctype html><html><body>remote</body></html>"}}});
    struct served_case {
        const char* title;
        const char* url;
        unsigned status;
        const char* content_type;
        const char* text;
    };
    // Each case opens its own window, whose label and title are the case title. "Other host" shows
    // that a different host under the same scheme gets the 404 answer.
    const std::vector<served_case> served = {
        {"Root", "app://localhost/", 200, "text/html", "embedded"},
        {"Data", "app://localhost/data.json", 200, "application/json", R"({"stored": true})"},
        {"Missing", "app://localhost/missing.html", 404, "text/plain", "not found"},
        {"Other host", "app://elsewhere/index.html", 404, "text/plain", "not found"},
    };
    // Written on the scenario's worker thread and read only after run_scenario returns, which
    // happens after it joins that thread.
    json embedded_page, remote_page;
    std::vector<json> served_pages;
    std::vector<unsigned> statuses;
    const int status = gui::run_scenario(
        fw::app_builder(), scheme_context(server),
        [&](const fw::app_handle& app) -> fw::result<void> {
            auto embedded = fw::window::build(
                app, {.label = "main", .url = fw::url::parse("app://localhost/index.html").value(), .title = "Embedded"});
            if (!embedded) return std::unexpected(embedded.error());
            // Built unfocused so that the embedded window keeps focus.
            auto remote = fw::window::build(
                app, {.label = "main-remote", .url = server.parsed_url("/remote"), .title = "Remote", .focused = false});
            if (!remote) return std::unexpected(remote.error());
            for (const auto& c : served) {
                auto w = fw::window::build(
                    app, {.label = c.title, .url = fw::url::parse(c.url).value(), .title = c.title, .focused = false});
                if (!w) return std::unexpected(w.error());
            }
            return {};
        },
        [&](const fw::app_handle&) {
            const gui::page embedded("Embedded"), remote("Remote");
            ASSERT_TRUE(embedded.wait_loaded("app://localhost/index.html"));
            ASSERT_TRUE(remote.wait_loaded(server.url("/remote")));
            embedded_page = run_or_error(embedded,
                "return {\n"
                "  hashed: document.documentElement.dataset.hashed ?? null,\n"
                "  unhashed: document.documentElement.dataset.unhashed ?? null,\n"
                "  policy: document.documentElement.dataset.policy ?? null,\n"
                "  secure: window.isSecureContext,\n"
                "  identifier: await settle(api.invoke('plugin:app|identifier')),\n"
                "  name: await settle(api.invoke('plugin:app|name')),\n"
                "};");
            // Another origin can neither fetch the embedded assets nor load them as a script.
            remote_page = run_or_error(remote,
                "let fetched;\n"
                "try { await fetch('app://localhost/data.json'); fetched = 'fetched'; } catch (e) { fetched = 'blocked'; }\n"
                "const loaded = await new Promise(resolve => { const s = document.createElement('script');\n"
                "  s.src = 'app://localhost/index.html'; s.onload = () => resolve('loaded'); s.onerror = () => resolve('blocked');\n"
                "  document.head.appendChild(s); });\n"
                "return {\n"
                "  fetched, loaded,\n"
                "  identifier: await settle(api.invoke('plugin:app|identifier')),\n"
                "  name: await settle(api.invoke('plugin:app|name')),\n"
                "};");
            // Error pages are still documents, so the 404 cases are checked for content type and
            // text just like the found ones.
            for (const auto& c : served) {
                const gui::page p(c.title);
                EXPECT_TRUE(p.wait_loaded(c.url)) << c.url;
                served_pages.push_back(run_or_error(p, "return [document.contentType, document.body.textContent];"));
                statuses.push_back(response_status(c.title));
            }
        });

    ASSERT_EQ(status, 0);
    // These build the shape that settle() in the page returns, so whole results compare with a
    // single EXPECT_EQ.
    const auto granted = [](json v) { return json{{"ok", true}, {"value", std::move(v)}}; };
    // The refusal text has to match the framework's access-check message word for word.
    const auto refused = [](const char* c) {
        return json{{"ok", false}, {"error", std::string("Command ") + c + " not allowed by ACL"}};
    };
    // With a hash in "script-src", 'unsafe-inline' no longer admits the other inline script.
    EXPECT_EQ(embedded_page,
              (json{{"hashed", "ran"},
                    {"unhashed", nullptr},
                    {"policy", "default-src 'self'; script-src 'self' 'unsafe-inline' " + sha256_source(hashed_script) +
                                   "; connect-src 'self'"},
                    {"secure", true},
                    {"identifier", granted(gui::identifier)},
                    {"name", refused("plugin:app|name")}}));
    // The remote page is refused both the fetch and the script load, and of the two commands it
    // may call only name.
    EXPECT_EQ(remote_page, (json{{"fetched", "blocked"},
                                 {"loaded", "blocked"},
                                 {"identifier", refused("plugin:app|identifier")},
                                 {"name", granted(gui::product_name)}}));
    // Asserting the sizes first keeps the indexed loop below in range if the scenario stopped
    // early.
    ASSERT_EQ(served_pages.size(), served.size());
    for (std::size_t i = 0; i < served.size(); ++i) {
        // `json{a, b}` with two strings builds a two-element array, which matches the array that
        // the page script returns.
        EXPECT_EQ(served_pages[i], (json{served[i].content_type, served[i].text})) << served[i].url;
        EXPECT_EQ(statuses[i], served[i].status) << served[i].url;
    }
}

}  // namespace
