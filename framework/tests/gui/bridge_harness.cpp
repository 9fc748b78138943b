/*
 * Builds access policies from grant_spec entries and app contexts that carry a checker for them,
 * registers the probe plug-in's commands, and drives web views from a worker thread. page::run
 * posts a wrapped script to the main thread, where WebKit calls it as an async function;
 * on_run_finished hands the JSON result back through a shared promise that the worker waits on
 * with a timeout. wait_loaded and wait_for are polling loops over run. run_scenario opens the
 * windows in the setup hook, starts the scenario on a worker thread that ends the app, and joins
 * that thread once run() returns.
 */
#include "bridge_harness.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "app_harness.hpp"
#include "fw/main_thread.hpp"
#include "fw/page_scripts.hpp"
#include "fw/window.hpp"

namespace gui {

// Throws on a bad pattern, so a mistake in a test's grant stops setup with the parser's message.
fw::acl::grant_origin remote_origin(std::string_view pattern) {
    auto origin = fw::acl::grant_origin::remote(pattern);
    if (!origin) throw std::runtime_error(origin.error().message);
    return std::move(*origin);
}

// Adds one command_grant for each command and origin pair of each entry, each with a single window
// pattern compiled from `entry.window` and the entry's scope id. For example, two commands and one
// origin add two grants, one under each command's name.
fw::acl::policy make_policy(const std::vector<grant_spec>& grants, std::map<std::uint64_t, fw::acl::scope> scopes) {
    fw::acl::policy policy;
    for (const auto& entry : grants) {
        for (const auto& command : entry.commands) {
            for (const auto& origin : entry.origins) {
                fw::acl::command_grant grant;
                grant.origin = origin;
                grant.window_patterns.push_back(fw::label_pattern::compile(entry.window).value());
                grant.scope_id = entry.scope_id;
                policy.allowed[command].push_back(std::move(grant));
            }
        }
    }
    policy.command_scopes = std::move(scopes);
    return policy;
}

// Throws if the checker cannot be made from the policy, so a test never runs without its access
// checks.
fw::app_context with_policy(fw::app_context context, fw::acl::policy policy) {
    auto checker = fw::acl::checker::create(std::move(policy));
    if (!checker) throw std::runtime_error(checker.error().message);
    context.access_checker = std::make_shared<const fw::acl::checker>(std::move(*checker));
    return context;
}

fw::app_context bridge_context(fw::acl::policy policy) {
    auto context = harness_context();
    context.package.version = fw::semver::parse("1.2.3").value();
    context.config.with_global_page_api = true;
    // A reference into `context`; all four scripts are built from it before `context` is moved
    // away below.
    const auto& names = context.wire;
    context.page_scripts = {fw::page_scripts::core(names), fw::page_scripts::dialog(names),
                            fw::page_scripts::opener(names), fw::page_scripts::updater(names)};
    return with_policy(std::move(context), std::move(policy));
}

void probe_plugin::register_commands(fw::ipc::command_registry& registry) {
    using fw::ipc::invoke_context;
    using fw::ipc::reply;
    // Answers with what the bridge passed to the handler, so a test can compare the arguments,
    // labels, command and scope.
    registry.add("plugin:probe|echo", fw::ipc::sync_handler([](const invoke_context& c) -> fw::result<fw::json> {
                     return fw::json{{"args", c.args},
                                     {"window", c.window.label()},
                                     {"webview", c.webview_label},
                                     {"command", c.command},
                                     {"scope_allow", c.scope.allow}};
                 }));
    // Answers from a detached thread after 50 ms and calls `done` a second time.
    registry.add("plugin:probe|later", [](invoke_context, reply done) {
        std::thread([done = std::move(done)] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done(fw::json{{"from", "worker"}});
            done(fw::json{{"from", "second answer"}});
        }).detach();
    });
    registry.add("plugin:probe|fails", fw::ipc::sync_handler([](const invoke_context&) -> fw::result<fw::json> {
                     return fw::fail("the probe failed as asked");
                 }));
    // Throws in place of answering, and `silent` below never answers at all.
    registry.add("plugin:probe|throws", [](invoke_context, reply) { throw std::runtime_error("the probe threw"); });
    registry.add("plugin:probe|silent", [](invoke_context, reply) {});
    // The handler holds its own copies of the shared lock and list, so the calls it records are
    // the ones recorded() reads, from any thread.
    registry.add("plugin:probe|record", [lock = m_lock, calls = m_calls](invoke_context c, reply done) {
        {
            std::lock_guard guard(*lock);
            calls->push_back({c.window.label(), c.webview_label, c.args});
        }
        done(fw::json(nullptr));
    });
}

// Returns a copy taken under the lock, so later calls do not change the caller's vector.
std::vector<probe_plugin::call> probe_plugin::recorded() const {
    std::lock_guard guard(*m_lock);
    return *m_calls;
}

namespace {

using outcome = fw::result<fw::json>;

// Takes back ownership of the heap shared_ptr that run released, so it is freed on every path.
// Sets the promise to a failure for a script error, a non-string value or text that is not JSON;
// otherwise it sets the parsed value.
void on_run_finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<std::promise<outcome>>> done(static_cast<std::shared_ptr<std::promise<outcome>>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        (*done)->set_value(fw::fail(error ? error->message : "the script failed"));
        if (error) g_error_free(error);
        return;
    }
    if (!jsc_value_is_string(value)) {
        (*done)->set_value(fw::fail("the script gave no text"));
    } else {
        char* text = jsc_value_to_string(value);
        // Passing false for exceptions makes bad text come back as a discarded value instead of
        // throwing inside a GLib callback.
        auto parsed = fw::json::parse(text, nullptr, false);
        g_free(text);
        if (parsed.is_discarded())
            (*done)->set_value(fw::fail("the script gave no JSON"));
        else
            (*done)->set_value(std::move(parsed));
    }
    g_object_unref(value);
}

}  // namespace

fw::result<fw::json> page::run(std::string_view body, std::chrono::milliseconds timeout) const {
    auto done = std::make_shared<std::promise<outcome>>();
    auto answer = done->get_future();
    std::string source = std::string(settle_helper) + "return JSON.stringify(await (async () => {\n" +
                         std::string(body) + "\n})() ?? null);";
    // The title and source are copied and the promise is shared, so the job stays valid even if
    // run has already timed out and returned.
    fw::main_thread::post([title = m_title, source = std::move(source), done] {
        WebKitWebView* view = web_view_of(gtk_window_titled(title));
        if (!view) {
            done->set_value(fw::fail("no window titled " + title));
            return;
        }
        // The function finishes when its promise settles; a callback of WebKit's own.
        webkit_web_view_call_async_javascript_function(view, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_run_finished,
                                                       std::make_unique<std::shared_ptr<std::promise<outcome>>>(done).release());
    });
    // After a timeout the promise can still be set later; the shared ownership keeps it alive
    // until that happens.
    if (answer.wait_for(timeout) != std::future_status::ready) return fw::fail("the page did not answer in time");
    return answer.get();
}

// Polls every 50 ms, giving each probe up to 5 seconds. The address is matched by prefix, so a URL
// with a query or fragment after `url` still counts; failed probes, as during navigation, count as
// not loaded yet.
bool page::wait_loaded(std::string_view url, std::chrono::milliseconds timeout) const {
    const std::string expected(url);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto state = run("return [document.readyState, location.href];", std::chrono::seconds(5));
        if (state && state->is_array() && (*state)[0] == "complete" &&
            (*state)[1].get<std::string>().starts_with(expected))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Only a JSON true counts. Errors and timeouts count as not yet, and polling goes on every 30 ms
// until the deadline.
bool page::wait_for(std::string_view condition, std::chrono::milliseconds timeout) const {
    const std::string body = "return Boolean(" + std::string(condition) + ");";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto held = run(body, std::chrono::seconds(5)); held && *held == true) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

int run_scenario(fw::app_builder builder, fw::app_context context,
                 std::function<fw::result<void>(const fw::app_handle&)> open,
                 std::function<void(const fw::app_handle&)> scenario) {
    std::thread worker;
    // Made in setup because it needs the app handle; it lives until run_scenario returns.
    std::optional<watchdog> guard;
    auto status = builder
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          guard.emplace(app, std::chrono::seconds(90));
                          if (auto opened = open(app); !opened) return opened;
                          // Capturing `scenario` by reference is valid because this frame outlives
                          // the thread, which is joined below.
                          worker = std::thread([&scenario, app] {
                              scenario(app);
                              // Runs even when a fatal assertion returns early from the scenario,
                              // so the app always ends.
                              app.exit(0);
                          });
                          return {};
                      })
                      .run(std::move(context));
    // Not joinable when `open` failed, because the worker was then never started.
    if (worker.joinable()) worker.join();
    // A run that cannot start is reported as a test failure and the caller gets -1.
    if (!status) {
        ADD_FAILURE() << status.error().message;
        return -1;
    }
    return *status;
}

}  // namespace gui
