// The fixture of the update tests: releases published on a local HTTPS server, a stand-in backend
// that records what the shell asks and what its page hears, and the shell itself, run in this
// process with a context whose updater points at that server. The test's thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fw/app.hpp>
#include <fw/context.hpp>
#include <fw/json.hpp>

#include "shell_test.hpp"
#include "support/child_process.hpp"
#include "support/environment.hpp"
#include "update_backend.hpp"

namespace shell_e2e {

inline constexpr const char* offered_version = "9.9.9";

// This process's environment replaced by another one, and put back at the end of the scope.
// Only while no other thread reads the environment.
class scoped_environment {
public:
    explicit scoped_environment(const test_support::environment& env);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::vector<std::string> m_saved;
};

// The application the shell's entry point makes: the updater, dialog and URL-opener plug-ins
// (links handled), Sidecar and the window listener; the caller adds the setup hook.
fw::app_builder shell_app_builder();

// The shell's own context with its updater pointed at `endpoint` and checking with `pubkey`, and
// with the overlay page at 127.0.0.1:`page_port` allowed to listen to events, as the page on the
// backend's own port is.
fw::app_context shell_context(const std::string& endpoint, const std::string& pubkey, std::uint16_t page_port);

class UpdateShellTest : public ShellTest {
protected:
    struct release_options {
        std::string version = offered_version;
        std::optional<std::string> notes = "Fixes.";
        // Changed after it was signed, so that its signature no longer verifies.
        bool tampered = false;
        // The manifest's folder on the server: "updates" is the configured feed.
        std::string feed = "updates";
        // The version its trusted comment names, when not `version`: an older release offered anew.
        std::optional<std::string> signed_version = std::nullopt;
        // How the server sends the package: "/" whole, "/drip/" 200 bytes a second.
        std::string route = "/";
    };

    // Puts `package` on the server with a manifest at the feed's endpoint.
    void publish_release(const std::vector<std::uint8_t>& package, const release_options& options);
    void publish_release(const std::vector<std::uint8_t>& package) { publish_release(package, release_options{}); }

    // Where the feed's manifest for this platform lies on the server: "/<feed>/<target>-<arch>/latest-zarn.json".
    static std::string manifest_path(const std::string& feed = "updates");
    // The configured form: "https://127.0.0.1:<port>/updates/{{target}}-{{arch}}/latest-zarn.json".
    std::string configured_endpoint() const;
    std::string release_pubkey() const;
    // The request targets the release server has had so far.
    std::vector<std::string> release_requests() const;

    // The sandbox for a shell: shell_environment() without a channel, trusting the server's CA.
    test_support::environment update_environment();

    // Starts the stand-in on the test's port and waits until it listens.
    void start_backend(const update_backend_options& options);
    std::vector<recorded_request> backend_requests() const { return recorded_requests(backend_files.requests); }
    std::vector<std::string> page_events() const { return seen_events(backend_files.requests); }

    // Runs the shell in this process, in `env`, with `setup` as its setup hook. `drive` runs on a
    // thread of its own once the hook has returned; the shell ends when it returns, or fails the
    // test after `limit`. Gives the exit status.
    int run_shell(const fw::app_context& context, const test_support::environment& env, const fw::setup_hook& setup,
                  const std::function<void(const fw::app_handle&)>& drive,
                  std::chrono::seconds limit = std::chrono::seconds(90));
    // The same with the shell's own setup hook and its context pointed at the server.
    int run_shell(const test_support::environment& env, const std::function<void(const fw::app_handle&)>& drive);

    // The shell log's lines without their "[overlay-shell] " prefix.
    std::vector<std::string> log_lines() const;

    update_backend_files backend_files{sandbox / "backend-requests.jsonl", sandbox / "backend.pid"};
    std::filesystem::path package_file;

private:
    std::unique_ptr<test_support::child_process> m_backend;
};

}  // namespace shell_e2e
