// Shared pieces of the IPC bridge tests: a policy built from grants, a context that carries it and
// the page API, a plug-in with probe commands, and page access from a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/acl.hpp"
#include "fw/app.hpp"
#include "fw/context.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"

namespace gui {

// `commands` granted from `origins` to windows whose label matches `window`.
struct grant_spec {
    std::vector<std::string> commands;
    std::vector<fw::acl::grant_origin> origins;
    std::string window = "main";
    std::optional<std::uint64_t> scope_id{};
};

fw::acl::grant_origin remote_origin(std::string_view pattern);
fw::acl::policy make_policy(const std::vector<grant_spec>& grants, std::map<std::uint64_t, fw::acl::scope> scopes = {});

// `context` with the checker made from `policy`.
fw::app_context with_policy(fw::app_context context, fw::acl::policy policy);

// The harness context with the page API on, its four scripts, the checker made from `policy`, and
// package version 1.2.3.
fw::app_context bridge_context(fw::acl::policy policy);

// Commands "plugin:probe|…" that show how the bridge calls and answers handlers.
class probe_plugin final : public fw::plugin {
public:
    struct call {
        std::string window;
        std::string webview;
        fw::json args;
    };

    std::string_view name() const override { return "probe"; }
    fw::result<void> setup(const fw::app_handle&, const fw::json&) override { return {}; }
    void register_commands(fw::ipc::command_registry& registry) override;

    // The calls of "plugin:probe|record" so far. Any thread.
    std::vector<call> recorded() const;

private:
    std::shared_ptr<std::mutex> m_lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<call>> m_calls = std::make_shared<std::vector<call>>();
};

// Page code defined before every body given to page::run: `settle(promise)` gives
// {ok: true, value} or {ok: false, error: <message>}.
inline constexpr std::string_view settle_helper =
    "const settle = async (p) => { try { return {ok: true, value: await p}; }"
    " catch (e) { return {ok: false, error: String(e && e.message !== undefined ? e.message : e)}; } };\n"
    "const api = window.__FW__;\n";

// The web view of the window titled `title`, driven from a worker thread.
class page {
public:
    explicit page(std::string title) : m_title(std::move(title)) {}

    // Runs `body` as the body of an async function in the page's own world and gives what it
    // returns, passed through JSON.
    fw::result<fw::json> run(std::string_view body, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // True once the document at an address starting with `url` has finished loading.
    bool wait_loaded(std::string_view url, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // True once `condition` (a JavaScript expression) holds in the page.
    bool wait_for(std::string_view condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    std::string m_title;
};

// Runs the application: `open` builds its windows in the setup hook, then `scenario` runs on a worker
// thread and the application ends when it returns. Gives the exit status (-1 when it cannot run).
int run_scenario(fw::app_builder builder, fw::app_context context,
                 std::function<fw::result<void>(const fw::app_handle&)> open,
                 std::function<void(const fw::app_handle&)> scenario);

}  // namespace gui
