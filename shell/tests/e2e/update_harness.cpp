/*
 * Runs the real shell application inside the test process against a local HTTPS release server and
 * a Python backend child process. A test publishes a signed or deliberately altered package with
 * its manifest, may start the backend and wait for its pid file, then calls run_shell. run_shell
 * swaps the process environment and builds the app with the shell's plug-ins and the test's
 * context. Its setup hook starts a watchdog and a driver thread that runs the test's checks. The
 * app exits with 0 when the driver returns, or with 99 when the watchdog's limit passes first.
 */
#include "update_harness.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fw/acl.hpp>
#include <fw/dialog.hpp>
#include <fw/opener.hpp>
#include <fw/updater.hpp>

#include "config/app_context.hpp"
#include "config/ipc_policy.hpp"
#include "support/release_fixture.hpp"
#include "src/main/overlay_window.hpp"
#include "src/main/setup_shell.hpp"
#include "src/sidecar/sidecar.hpp"
#include "support/orphan_scan_lock.hpp"
#include "support/wait_until.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// Copies every NAME=VALUE entry as a string, so the saved list stays usable after clearenv drops
// the process's own entries.
std::vector<std::string> current_entries() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

void replace_environment(const std::vector<std::string>& entries) {
    ::clearenv();
    for (const auto& entry : entries) {
        const auto equals = entry.find('=');
        // An entry without '=' cannot be passed to setenv and is dropped. Only the first '='
        // splits, so "A=b=c" sets A to "b=c".
        if (equals == std::string::npos) continue;
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

// Ends the application with status 99 and fails the test when it still runs after `limit`.
class watchdog {
public:
    watchdog(const fw::app_handle& app, std::chrono::seconds limit)
        : m_thread([this, app, limit] {
              std::unique_lock lock(m_mutex);
              // The predicate guards against spurious wakeups. A true result means the destructor
              // set m_done before the limit ran out, so the app is left alone.
              if (m_wake.wait_for(lock, limit, [this] { return m_done; })) return;
              ADD_FAILURE() << "the shell still ran after " << limit.count() << " s";
              app.exit(99);
          }) {}
    // Setting m_done under the lock before notifying means the waiting thread cannot miss the
    // wake-up. The join then waits for that thread, so it has finished before the members it uses
    // are destroyed.
    ~watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    // Declared last, so the mutex, condition variable and flag are constructed before the thread,
    // which the initialiser starts, touches them.
    std::thread m_thread;
};

std::string platform() {
    return std::string(fw::updater_builder::current_target()) + "-" + std::string(fw::updater_builder::current_arch());
}

}  // namespace

scoped_environment::scoped_environment(const test_support::environment& env) : m_saved(current_entries()) {
    replace_environment(env.entries());
}

scoped_environment::~scoped_environment() { replace_environment(m_saved); }

fw::app_builder shell_app_builder() {
    fw::app_builder builder;
    builder.plugin(std::make_unique<fw::updater_plugin>());
    builder.plugin(std::make_unique<fw::dialog::plugin>());
    builder.plugin(std::make_unique<fw::opener::plugin>(true));
    builder.manage<tornavel::Sidecar>();
    builder.on_window_event(tornavel::on_window_destroyed);
    return builder;
}

fw::app_context shell_context(const std::string& endpoint, const std::string& pubkey, std::uint16_t page_port) {
    auto context = tornavel::build_app_context();
    auto& updater = context.config.plugins.at("updater");
    updater["endpoints"] = fw::json::array({endpoint});
    updater["pubkey"] = pubkey;

    auto policy = tornavel::build_ipc_policy();
    auto& listen = policy.allowed.at("plugin:event|listen");
    auto page_origin = fw::acl::grant_origin::remote("http://127.0.0.1:" + std::to_string(page_port) + "/*");
    if (!page_origin) throw std::runtime_error(page_origin.error().message);
    // The first existing listen grant is copied and only its origin is changed, so a page served
    // on page_port gets the same permissions as that grant.
    auto grant = listen.front();
    grant.origin = std::move(*page_origin);
    listen.push_back(std::move(grant));
    auto checker = fw::acl::checker::create(std::move(policy));
    if (!checker) throw std::runtime_error(checker.error().message);
    context.access_checker = std::make_shared<const fw::acl::checker>(std::move(*checker));
    return context;
}

void UpdateShellTest::publish_release(const std::vector<std::uint8_t>& package, const release_options& options) {
    using namespace updater_test;
    auto& server = release_server::shared();
    const std::string name = "tornavel-" + options.version;
    package_file = server.root() / (name + ".bin");
    write_file(package_file, package);
    const release r{.version = options.version,
                    .notes = options.notes,
                    .pub_date = "2025-03-01T10:00:00Z",
                    .package_location = options.route + name + ".bin",
                    .signature_base64 = base64(release_key().sign(
                        package_file, {.trusted_comment = "tornavel-overlay " +
                                                          options.signed_version.value_or(options.version) + " " +
                                                          platform()}))};
    // The signature was computed over the unchanged file above. Flipping the lowest bit of the
    // middle byte (byte 32768 of a 65536-byte package) makes that signature fail to verify.
    if (options.tampered) {
        auto changed = package;
        changed.at(changed.size() / 2) ^= 0x01;
        write_file(package_file, changed);
    }
    const std::string path = manifest_path(options.feed);
    // manifest_path gives "/updates/<target>-<arch>/latest-zarn.json". Dropping the leading '/'
    // and the 5-character ".json" leaves "updates/<target>-<arch>/latest-zarn" as the name passed
    // to publish_manifest.
    publish_manifest(path.substr(1, path.size() - 1 - std::string_view(".json").size()), manifest_json(r, platform()));
}

std::string UpdateShellTest::manifest_path(const std::string& feed) {
    return "/" + feed + "/" + platform() + "/latest-zarn.json";
}

std::string UpdateShellTest::configured_endpoint() const {
    return updater_test::release_server::shared().origin() + "/updates/{{target}}-{{arch}}/latest-zarn.json";
}

std::string UpdateShellTest::release_pubkey() const { return updater_test::release_key().public_key_base64(); }

std::vector<std::string> UpdateShellTest::release_requests() const {
    return updater_test::release_server::shared().requests();
}

test_support::environment UpdateShellTest::update_environment() {
    auto env = shell_environment();
    // SSL_CERT_FILE points TLS verification at the release server's CA file, so HTTPS requests to
    // that server can verify.
    env.unset("TORNAVEL_UPDATE_CHANNEL").set("SSL_CERT_FILE", updater_test::release_server::shared().ca_file().string());
    return env;
}

void UpdateShellTest::start_backend(const update_backend_options& options) {
    const fs::path program = sandbox / "update-backend.py";
    write_update_backend(program);
    auto env = update_environment();
    env.set("TORNAVEL_SERVER_PORT", port_text);
    configure_update_backend(env, options, backend_files);
    m_backend = std::make_unique<test_support::child_process>(
        test_support::launch_options{.program = program.string(), .env = std::move(env)});
    // The script writes the pid file by rename only after its server is constructed and bound to
    // the port, so the file existing means the port accepts connections. The backend's stderr goes
    // into the error text to help diagnosis.
    if (!test_support::wait_until([&] { return fs::exists(backend_files.pid); }, std::chrono::seconds(15)))
        throw std::runtime_error("the stand-in backend did not start: " + m_backend->stderr_text());
}

int UpdateShellTest::run_shell(const test_support::environment& env,
                               const std::function<void(const fw::app_handle&)>& drive) {
    return run_shell(shell_context(configured_endpoint(), release_pubkey(), port), env, tornavel::setup_shell, drive);
}

int UpdateShellTest::run_shell(const fw::app_context& context, const test_support::environment& env,
                               const fw::setup_hook& setup, const std::function<void(const fw::app_handle&)>& drive,
                               std::chrono::seconds limit) {
    // This process is a shell now: it looks for orphaned backends as it starts.
    test_support::orphan_scan_lock scan_lock(test_support::orphan_scan_lock::mode::shared);
    // The environment is swapped before the app is built, so the shell reads the test's variables.
    // Locals are destroyed in reverse order, so the environment is restored after the driver and
    // watchdog threads below have been joined.
    scoped_environment environment(env);

    std::thread driver;
    std::unique_ptr<watchdog> guard;
    auto status = shell_app_builder()
                      .setup([&](const fw::app_handle& app) -> fw::result<void> {
                          guard = std::make_unique<watchdog>(app, limit);
                          auto set_up = setup(app);
                          // drive runs off the application's loop, so it can block while the app
                          // keeps handling events. drive is captured by reference and stays valid
                          // because run_shell joins this thread before it returns.
                          driver = std::thread([&drive, app] {
                              drive(app);
                              app.exit(0);
                          });
                          return set_up;
                      })
                      .run(context);
    // The driver thread is not joinable when run returned before the setup hook started it.
    if (driver.joinable()) driver.join();
    guard.reset();
    if (!status) {
        ADD_FAILURE() << "the shell did not run: " << status.error().message;
        return -1;
    }
    return *status;
}

std::vector<std::string> UpdateShellTest::log_lines() const {
    std::vector<std::string> lines;
    for (auto& line : lines_of(shell_log())) {
        constexpr std::string_view prefix = "[overlay-shell] ";
        lines.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : line);
    }
    return lines;
}

}  // namespace shell_e2e
