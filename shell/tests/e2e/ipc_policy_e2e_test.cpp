// What the overlay page may ask of the native side: the commands granted to pages on the two
// loopback ports that the shell's policy names, nothing from a page anywhere else or from a frame
// of another origin, and links opened only on the vendor's own site.
#include <csignal>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_url_handler.hpp"
#include "fixed_port.hpp"
#include "packaged_install.hpp"
#include "process_info.hpp"
#include "shell_test.hpp"
#include "standin_backend.hpp"
#include "support/loopback_server.hpp"
#include "support/wait_until.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::loopback_server;
using test_support::reply_script;

// The build of this very shell: a backend that reports it is reused.
constexpr std::string_view own_build = R"({"build":{"edition":"zarn","version":"0.5.4"}})";

// A complete HTTP/1.0 200 reply with the given content type; Content-Length is counted in bytes.
reply_script answer(std::string_view type, std::string_view body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: " + std::string(type) +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
}

// Runs `calls` ([command, args] pairs) one after the other through the page API, then posts
// {"api": typeof the API, "before": what `prelude` left in `before`, "calls": [{"command", "ok",
// "value" | "error"}]} to /report. A call that gets no answer counts as failed with "no answer".
std::string reporting_page(const json& calls, std::string_view body_html = {}, std::string_view prelude = {}) {
    // The prelude runs before any call, so it can set `before`, for example to whether a link
    // click was taken over. Each call is raced against a 5 s timer, so one silent command costs at
    // most five seconds and the report is still posted.
    return R"(<!DOCTYPE html><html><body>)" + std::string(body_html) + R"(<script>
(async function () {
  var api = window.__TORNAVEL_FW__;
  var report = { api: typeof api, before: null, calls: [] };
  var before = null;
  )" + std::string(prelude) + R"(
  report.before = before;
  var calls = )" + calls.dump() + R"(;
  for (var i = 0; i < calls.length; i++) {
    var entry = { command: calls[i][0] };
    try {
      var late = new Promise(function (_, reject) { setTimeout(function () { reject(new Error("no answer")); }, 5000); });
      entry.value = await Promise.race([api.invoke(calls[i][0], calls[i][1]), late]);
      entry.ok = true;
    } catch (e) {
      entry.ok = false;
      entry.error = String(e && e.message !== undefined ? e.message : e);
    }
    report.calls.push(entry);
  }
  await fetch("/report", { method: "POST", body: JSON.stringify(report) });
})();
</script></body></html>)";
}

// A frame that looks for every way to the native side it could have, then posts what it found to
// /frame-report on its own origin.
constexpr std::string_view probing_frame = R"(<!DOCTYPE html><html><body><script>
(function () {
  var seen = { api: typeof window.__TORNAVEL_FW__ };
  var handlers = window.webkit && window.webkit.messageHandlers;
  seen.handler = !!(handlers && handlers.tornavelIpc);
  try { seen.parent = typeof window.parent.__TORNAVEL_FW__; } catch (e) { seen.parent = "blocked"; }
  var answered = false;
  document.addEventListener("__tornavel_fw_response", function () { answered = true; });
  document.dispatchEvent(new CustomEvent("__tornavel_fw_request",
    { detail: "1\n" + JSON.stringify({ cmd: "plugin:app|version", args: {} }) }));
  setTimeout(function () {
    seen.forged = answered ? "answered" : "no answer";
    fetch("/frame-report", { method: "POST", body: JSON.stringify(seen) });
  }, 1000);
})();
</script></body></html>)";

// The first complete JSON body posted to `path`, once one arrives within `timeout`.
std::optional<json> posted_json(const loopback_server& server, std::string_view path,
                                std::chrono::milliseconds timeout = 20s) {
    // The trailing space makes the match exact, so a head of "POST /report " does not match "POST
    // /frame-report".
    const std::string head = "POST " + std::string(path) + " ";
    std::optional<json> found;
    test_support::wait_until(
        [&] {
            for (const auto& request : server.requests()) {
                const auto body = request.find("\r\n\r\n");
                if (!request.starts_with(head) || body == std::string::npos) continue;
                // With exceptions turned off, a body that is not valid JSON gives a discarded
                // value instead of throwing; that request is skipped and checked again on the next
                // poll.
                auto parsed = json::parse(request.substr(body + 4), nullptr, false);
                if (parsed.is_discarded()) continue;
                found = std::move(parsed);
                return true;
            }
            return false;
        },
        timeout, 50ms);
    // Empty when no matching body arrived within the timeout.
    return found;
}

// A backend of this shell's own build at `port` that shows `page` and takes reports.
std::unique_ptr<loopback_server> page_backend(std::uint16_t port, std::string page) {
    // Answers /health with own_build, /overlay with the page, every POST with 200 so the page's
    // reports succeed, and anything else with 404. The page is moved into the responder, which
    // keeps it for the server's lifetime.
    return std::make_unique<loopback_server>(
        [page = std::move(page)](const std::string& request) {
            if (request.starts_with("GET /health ")) return answer("application/json", own_build);
            if (request.starts_with("GET /overlay ")) return answer("text/html", page);
            if (request.starts_with("POST /")) return test_support::http_reply(200);
            return test_support::http_reply(404);
        },
        port);
}

// The exact error the page sees for a command the policy refuses.
std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// One call of a page and how it has to come out: with `value`, or refused with `error`.
struct expected_call {
    std::string command;
    json args;
    json value;
    // An empty error means the call must succeed; expect_outcomes chooses its checks by this.
    std::string error;
};

// A call that must succeed with `value`; args default to an empty object.
expected_call answered(std::string command, json value, json args = json::object()) {
    return {std::move(command), std::move(args), std::move(value), ""};
}

expected_call failed(std::string command, json args, std::string error) {
    return {std::move(command), std::move(args), nullptr, std::move(error)};
}

// A call the policy must refuse, expected with the refusal text.
expected_call refused(const std::string& command, json args = json::object()) {
    return failed(command, std::move(args), refusal(command));
}

// Builds the [[command, args], ...] array the page runs, in the same order, so report entries line
// up with expectations by index.
json calls_of(const std::vector<expected_call>& expected) {
    json calls = json::array();
    for (const auto& call : expected) calls.push_back(json::array({call.command, call.args}));
    return calls;
}

void expect_outcomes(const json& report, const std::vector<expected_call>& expected) {
    ASSERT_TRUE(report.contains("calls")) << report.dump();
    const json& calls = report.at("calls");
    // Entries are compared by position, so the counts must match first.
    ASSERT_EQ(calls.size(), expected.size()) << report.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& want = expected[i];
        const json& got = calls[i];
        SCOPED_TRACE(want.command);
        EXPECT_EQ(got.value("command", ""), want.command);
        if (want.error.empty()) {
            // Each default is the opposite of the wanted result, so a missing "ok" field fails the
            // check either way.
            EXPECT_EQ(got.value("ok", false), true) << got.dump();
            EXPECT_EQ(got.value("value", json()), want.value) << got.dump();
        } else {
            EXPECT_EQ(got.value("ok", true), false) << got.dump();
            EXPECT_EQ(got.value("error", ""), want.error) << got.dump();
        }
    }
}

// Holds the machine-wide lock on a fixed port while a case runs. The lock is a fixture member, so
// it outlives the servers and shell created in the test body and is released only after they are
// gone.
class IpcPolicyTest : public ShellTest {
protected:
    // Waits for this machine's other cases on `fixed`, then tells whether anything else holds it.
    bool take_fixed_port(std::uint16_t fixed) {
        // Blocks until this machine's other cases let go of the lock, or throws when the lock's
        // timeout runs out. A port that is still busy after that is held by something outside
        // these tests, and the caller skips.
        m_port_lock = std::make_unique<fixed_port_lock>(fixed);
        return can_listen_on(fixed);
    }

    test_support::environment environment_on(std::uint16_t overlay_port) {
        auto env = shell_environment();
        // The port the shell loads its overlay page from.
        env.set("TORNAVEL_OVERLAY_PORT", std::to_string(overlay_port));
        return env;
    }

    void close_and_expect_a_clean_exit(const test_support::x11_window& window, test_support::child_process& shell) {
        ASSERT_TRUE(window.request_close());
        const auto status = shell.wait(10s);
        ASSERT_TRUE(status) << "the shell still runs after its window was closed";
        EXPECT_TRUE(status->exited_with(0)) << describe(*status) << "; stderr: " << shell.stderr_text();
    }

    fake_url_handler url_handler(const std::vector<std::string>& schemes) {
        // Keeps the desktop entry and defaults in the sandbox's data and config folders, and the
        // launch log in launches.txt there.
        return fake_url_handler(sandbox / "data", sandbox / "config", sandbox / "launches.txt", schemes);
    }

private:
    // Null until take_fixed_port is called.
    std::unique_ptr<fixed_port_lock> m_port_lock;
};

// The reason given when a case on a fixed port is skipped.
std::string busy(std::uint16_t fixed) {
    return "port " + std::to_string(fixed) +
           " is in use on this machine, and the command policy admits pages on it alone";
}

// Runs each case once per port passed to the instantiation below.
class IpcPolicyOnItsPorts : public IpcPolicyTest, public ::testing::WithParamInterface<std::uint16_t> {};

// On each policy port, granted commands answer with their values and refused ones fail with the
// refusal text. A frame of another loopback origin finds no API and no message handler, cannot
// reach its parent, and gets no answer to a forged request event.
TEST_P(IpcPolicyOnItsPorts, GrantedCommandsRunOthersAreRefusedAndAFrameOfAnotherOriginGetsNothing) {
    const std::uint16_t fixed = GetParam();
    if (!take_fixed_port(fixed)) GTEST_SKIP() << busy(fixed);

    // Command names are matched exactly: "plugin:app|Version" differs only in case and bare
    // "version" lacks a plugin prefix, and both must be refused.
    const std::vector<expected_call> expected{
        answered("plugin:app|version", "0.5.4"),
        answered("plugin:app|name", "Tornavel Zarn"),
        answered("plugin:window|inner_size", {{"width", 88}, {"height", 88}}),
        answered("plugin:window|set_size", nullptr,
                 {{"value", {{"type", "Logical"}, {"width", 120}, {"height", 100}}}}),
        refused("plugin:dialog|message", {{"message", "hello"}, {"options", json::object()}}),
        refused("plugin:updater|check"),
        refused("plugin:window|set_title", {{"value", "Other"}}),
        refused("plugin:app|Version"),
        refused("version"),
    };
    // A second origin on another loopback port, which serves the probing frame and takes its
    // report.
    loopback_server frame_origin([](const std::string& request) {
        if (request.starts_with("GET /frame ")) return answer("text/html", probing_frame);
        return test_support::http_reply(request.starts_with("POST /") ? 200 : 404);
    });
    const auto backend = page_backend(
        fixed, reporting_page(calls_of(expected), "<iframe src=\"http://127.0.0.1:" + frame_origin.port_text() +
                                                      "/frame\"></iframe>"));

    auto shell = start_shell(zarn_shell_exe, environment_on(fixed));
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    const auto report = posted_json(*backend, "/report");
    ASSERT_TRUE(report) << "the page reported nothing; stderr: " << shell->stderr_text();
    EXPECT_EQ(report->value("api", ""), "object");
    expect_outcomes(*report, expected);

    // set_size asked for 120 by 100. The window's real geometry is polled for up to 5 s because
    // the resize may land after the call has answered.
    std::optional<test_support::window_geometry> geometry;
    test_support::wait_until(
        [&] {
            geometry = window->geometry();
            return geometry && geometry->width == 120 && geometry->height == 100;
        },
        5s, 100ms);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 120);
    EXPECT_EQ(geometry->height, 100);
    // A refused set_title must leave the window's name as it was.
    EXPECT_EQ(window->name(), std::string(overlay_title)) << "the refused title change took effect";

    const auto frame = posted_json(frame_origin, "/frame-report");
    ASSERT_TRUE(frame) << "the frame reported nothing";
    // Every way in must be closed: no API object, no message handler, a blocked parent, and no
    // response event to the forged request.
    EXPECT_EQ(frame->value("api", ""), "undefined") << frame->dump();
    EXPECT_EQ(frame->value("handler", true), false) << frame->dump();
    EXPECT_EQ(frame->value("parent", ""), "blocked") << frame->dump();
    EXPECT_EQ(frame->value("forged", ""), "no answer") << frame->dump();

    close_and_expect_a_clean_exit(*window, *shell);
}

// Both policy ports get a run, and the name builder turns each port into a test name such as
// Port8420.
INSTANTIATE_TEST_SUITE_P(PolicyPorts, IpcPolicyOnItsPorts, ::testing::Values(8420, 8421),
                         [](const ::testing::TestParamInfo<std::uint16_t>& port_case) {
                             return "Port" + std::to_string(port_case.param);
                         });

// The default test port is not one the policy names, so every command, including the opener call
// for the vendor site, must be refused. The page still loads, and its _blank link click is still
// taken over.
TEST_F(IpcPolicyTest, APageOnAnotherPortLoadsButEveryCommandAndLinkIsRefused) {
    const std::string site = "https://tornavel.com/";
    const std::vector<expected_call> expected{
        refused("plugin:app|version"),
        refused("plugin:window|inner_size"),
        refused("plugin:window|close"),
        refused("plugin:opener|open_url", {{"url", site}}),
        refused("version"),
    };
    // https links go to the fake handler, so a launch of the refused link would show in its log.
    const auto handler = url_handler({"https"});
    const auto backend = page_backend(
        port, reporting_page(calls_of(expected), "<a id=\"site\" target=\"_blank\" href=\"" + site + "pricing\">site</a>",
                             "before = !document.getElementById('site').dispatchEvent("
                             "new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));"));

    auto shell = start_shell(zarn_shell_exe, environment_on(port));
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    const auto report = posted_json(*backend, "/report");
    ASSERT_TRUE(report) << "the page did not load or reported nothing; stderr: " << shell->stderr_text();
    EXPECT_EQ(report->value("api", ""), "object");
    // "before" is true when dispatchEvent returned false, which means the click's default action
    // was prevented.
    EXPECT_EQ(report->value("before", false), true) << "the link click was not taken over";
    expect_outcomes(*report, expected);

    // A second's pause gives a late launch time to reach the log before the log is checked to be
    // empty.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(handler.launches(), "") << "a refused address was opened";
    EXPECT_TRUE(window->exists()) << "the refused close took effect";
    close_and_expect_a_clean_exit(*window, *shell);
}

// The packaged shell starts its own backend. The page calls window close after 800 ms, and the
// shell must then exit with status 0. The backend it started must end, killed by SIGKILL, within
// five seconds.
TEST_F(IpcPolicyTest, ThePageClosingItsWindowEndsTheShellAndKillsTheBackendItStarted) {
    constexpr std::uint16_t fixed = 8420;
    if (!take_fixed_port(fixed)) GTEST_SKIP() << busy(fixed);

    const packaged_install install(sandbox / "install", zarn_shell_exe);
    const fs::path page = sandbox / "closing.html";
    // A moment's delay, so that the window is seen before it goes.
    std::ofstream(page) << "<!DOCTYPE html><html><body><script>setTimeout(function () {"
                           " window.__TORNAVEL_FW__.invoke('plugin:window|close'); }, 800);</script></body></html>";
    const fs::path report_path = sandbox / "backend-report.json";
    auto env = environment_on(fixed);
    // Tells the started backend where to write its report and which file to serve as its page.
    env.set(standin_report_variable, report_path.string()).set(standin_page_variable, page.string());

    auto shell = start_shell(install.shell(), std::move(env));
    // The report carries the backend's pid, which is used below to wait for the backend's end.
    const auto backend = wait_for_report(report_path);
    ASSERT_TRUE(backend) << "the packaged backend did not start; stderr: " << shell->stderr_text();

    // Watches for the overlay window while waiting for the exit, so the test can tell that the
    // window appeared before the shell ended.
    const auto end = wait_for_exit_watching(*shell, overlay_title, 30s);
    ASSERT_TRUE(end.status) << "the shell still runs: the page's close did not end it; stderr: "
                            << shell->stderr_text();
    EXPECT_TRUE(end.window_seen);
    EXPECT_TRUE(end.status->exited_with(0)) << describe(*end.status) << "; stderr: " << shell->stderr_text();
    const auto backend_end = wait_for_child(backend->pid, 5s);
    ASSERT_TRUE(backend_end) << "the backend outlived its shell";
    EXPECT_TRUE(backend_end->killed_by(SIGKILL)) << describe(*backend_end);
}

// opener calls through the API are refused for a mailto address and for the vendor's page when
// they name an application. Clicks on "_blank" links are all taken over, and only the https link
// to the vendor's page launches the default handler, once.
TEST_F(IpcPolicyTest, LinksOpenWithTheDefaultHandlerOnlyOnTheVendorSite) {
    constexpr std::uint16_t fixed = 8420;
    if (!take_fixed_port(fixed)) GTEST_SKIP() << busy(fixed);

    const std::string allowed = "https://tornavel.com/pricing";
    const std::string mail = "mailto:team@tornavel.com";
    const std::vector<expected_call> expected{
        failed("plugin:opener|open_url", {{"url", mail}}, "Not allowed to open url " + mail),
        failed("plugin:opener|open_url", {{"url", allowed}, {"with", "fake"}},
               "Not allowed to open url " + allowed + " with fake"),
    };
    // Every scheme involved goes to the fake handler, so that a launch that should not happen shows.
    const auto handler = url_handler({"https", "http", "mailto"});
    const std::string links = "<a id=\"mail\" target=\"_blank\" href=\"" + mail +
                              "\">mail</a><a id=\"plain\" target=\"_blank\" href=\"http://tornavel.com/\">plain</a>"
                              "<a id=\"site\" target=\"_blank\" href=\"" + allowed + "\">site</a>"
                              "<a id=\"upper\" target=\"_BLANK\" href=\"" + allowed + "\">upper</a>";
    // The refused links first: once the allowed one has been launched, they had their turn. A target
    // that is "_blank" in other letters is the page's own business: the page, listening after the
    // link handling, sees it untouched and keeps the new window from opening.
    const std::string clicks =
        "var click = function (id) { return !document.getElementById(id).dispatchEvent("
        "new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 })); };"
        "var upperTakenOver = null;"
        "window.addEventListener('click', function (e) {"
        " if (e.target.id === 'upper') { upperTakenOver = e.defaultPrevented; e.preventDefault(); } });"
        "before = ['mail', 'plain', 'site'].map(click);"
        "click('upper');"
        "before.push(upperTakenOver);";
    const auto backend = page_backend(fixed, reporting_page(calls_of(expected), links, clicks));

    auto shell = start_shell(zarn_shell_exe, environment_on(fixed));
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    const auto report = posted_json(*backend, "/report");
    ASSERT_TRUE(report) << "the page reported nothing; stderr: " << shell->stderr_text();
    // mail, plain and site are taken over; upper, whose target differs only in letter case, is
    // not.
    EXPECT_EQ(report->value("before", json()), json::array({true, true, true, false}))
        << "not every \"_blank\" click was taken over, or the \"_BLANK\" one was";
    expect_outcomes(*report, expected);

    // The log the script writes for one launch: the argument count 1, then the address.
    const std::string one_launch = "1\n" + allowed + "\n";
    EXPECT_TRUE(test_support::wait_until([&] { return !handler.launches().empty(); }, 10s))
        << "the vendor's page was not opened; stderr: " << shell->stderr_text();
    // After the first launch, a second's pause lets any further launch land in the log before the
    // whole log is compared.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(handler.launches(), one_launch);

    close_and_expect_a_clean_exit(*window, *shell);
}

}  // namespace
}  // namespace shell_e2e
