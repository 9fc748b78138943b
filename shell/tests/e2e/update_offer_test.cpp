// The update task in a running shell, from the check to the end of a failed install: the question
// and its answers, the stored preference, the staging channel, the events the page hears, the
// failure dialog and the downloads page it offers. Every offered package fails its signature test,
// so nothing is installed and nothing restarts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fw/json.hpp>

#include "config/release_settings.hpp"
#include "support/release_fixture.hpp"
#include "support/wait_until.hpp"
#include "support/x11_window.hpp"
#include "update_harness.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::wait_until;
using test_support::x11_window;

// Title that `answer_dialog` waits for before it answers the update question; a case with no
// `question_keys` never looks for it.
constexpr const char* question_title = "Update Tornavel Zarn";
constexpr const char* failure_title = "Tornavel Zarn update didn't install";
// The framework's wording follows the colon.
const std::string failed_download = "update 9.9.9: the download failed (signature verification failed: ";

// One scenario of the offer: what the backend and environment provide, which keys answer the two
// dialogs, and what the log, backend, release server, page and URL handler must show afterwards.
struct OfferCase {
    // Used both as the suffix of the instantiated test name and, through `PrintTo`, as the whole
    // printed value, so it must be unique across the cases.
    const char* name = "";
    // When set, it goes into TORNAVEL_UPDATE_CHANNEL and the release is published on the
    // "updates-staging" feed, so the first request to the release server must be that feed's
    // manifest.
    std::optional<std::string> channel{};
    std::string settings{};  // what the backend answers to the settings read
    // HTTP status the backend gives the POST to /api/settings; 500 makes the save fail, which is
    // logged and does not stop the install.
    int save_status = 200;
    // The keys that answer the question (nothing: no question is expected) and the failure dialog
    // (nothing: no failure dialog is expected).
    std::optional<std::string> question_keys{};
    std::optional<std::string> failure_keys{};
    std::vector<std::string> log{};  // `failed_download` stands for the whole failure line
    // When true, exactly one POST to /api/settings with body {"auto_update":true} is expected;
    // otherwise none at all.
    bool saves_preference = false;
    // When true, the URL handler must have been handed exactly the downloads page address;
    // otherwise it must have been handed nothing.
    bool opens_downloads_page = false;
};

// Without this, gtest would print the case as raw bytes in failure messages and parameter
// listings.
void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

// A case reaches the download exactly when its expected log ends with the failure line; e.g.
// NotNowOnTheStagingChannel ends with "user chose not now", so no package request and no page
// events are expected.
bool downloads(const OfferCase& c) { return !c.log.empty() && c.log.back() == failed_download; }

// The desktop's handler of web addresses for this session: a stand-in that appends every address it
// is handed to `log`.
fs::path install_url_handler(const fs::path& data_home, const fs::path& config_home, const fs::path& log) {
    // Registers a shell script as the default handler of http and https addresses through a
    // desktop entry and mimeapps.list, so an opened address can be checked without a browser.
    const fs::path script = data_home / "url-handler.sh";
    fs::create_directories(data_home / "applications");
    fs::create_directories(config_home);
    // Appends its arguments as one line per call; the log path sits inside single quotes in the
    // script.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log.string() << "'\n";
    ::chmod(script.c_str(), 0755);
    // The %u field code passes the address as the script's argument.
    std::ofstream(data_home / "applications" / "url-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=URL handler\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(config_home / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=url-handler.desktop\n"
           "x-scheme-handler/https=url-handler.desktop\n";
    return log;
}

// Runs each OfferCase against a shell, answering its dialogs through the X display and reading the
// URL handler's log.
class UpdateOffer : public UpdateShellTest, public ::testing::WithParamInterface<OfferCase> {
protected:
    // Waits for the dialog, answers it with `keys` and waits until it is gone.
    void answer_dialog(const std::string& title, const std::string& keys) {
        // Gives up after 40 s; the task has to check for an update before the question appears.
        auto dialog = x11_window::wait_for(display(), title, std::chrono::seconds(40));
        ASSERT_TRUE(dialog) << "no dialog titled \"" << title << "\"";
        // `keys` is a space-separated sequence such as "Tab Return", pressed in order.
        ASSERT_TRUE(dialog->press_keys(keys)) << title;
        EXPECT_TRUE(dialog->wait_gone()) << title;
    }

    // Used to assert that a dialog does not appear, so it costs the whole `within` wait when the
    // dialog is absent.
    bool dialog_shows(const std::string& title, std::chrono::milliseconds within) {
        return x11_window::wait_for(display(), title, within).has_value();
    }

    std::vector<std::string> opened() const { return lines_of(read(opened_log)); }

    // Returns an empty string when the file does not exist, e.g. before the URL handler has ever
    // run.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Initialised from the base fixture's `sandbox`, which is ready because base classes are
    // constructed before members.
    fs::path opened_log = sandbox / "opened.log";
};

TEST_P(UpdateOffer, EndsAsTheUserAndTheStoredPreferenceDecide) {
    const OfferCase& c = GetParam();
    install_url_handler(sandbox / "data", sandbox / "config", opened_log);
    // The package is tampered, so its signature test fails and nothing is ever installed or
    // restarted.
    publish_release(updater_test::random_bytes(64 * 1024, 7),
                    {.tampered = true, .feed = c.channel ? "updates-staging" : "updates"});
    start_backend({.settings = c.settings, .save_status = c.save_status});

    auto env = update_environment();
    if (c.channel) env.set("TORNAVEL_UPDATE_CHANNEL", *c.channel);

    const int status = run_shell(env, [&](const fw::app_handle&) {
        if (c.question_keys) answer_dialog(question_title, *c.question_keys);
        // Every case expects at least one log line, so `c.log.back()` is always valid here.
        ASSERT_TRUE(wait_until([&] { return log_lines().size() >= c.log.size(); }, std::chrono::seconds(40)))
            << "the task did not get as far as \"" << c.log.back() << "\"";
        if (c.failure_keys) {
            answer_dialog(failure_title, *c.failure_keys);
        } else {
            // Waits one second for a failure dialog that must not appear.
            EXPECT_FALSE(dialog_shows(failure_title, std::chrono::seconds(1)));
        }
        if (c.opens_downloads_page) {
            EXPECT_TRUE(wait_until([&] { return !opened().empty(); }, std::chrono::seconds(15)));
        } else if (c.failure_keys) {
            // A close that wrongly opened the downloads page would show up in `opened()` within
            // this second.
            std::this_thread::sleep_for(std::chrono::seconds(1));  // time enough for a wrong open to show
        }
        if (downloads(c)) {
            EXPECT_TRUE(wait_until([&] { return page_events().size() >= 2; }, std::chrono::seconds(15)));
        }
    });
    EXPECT_EQ(status, 0);

    const auto log = log_lines();
    ASSERT_EQ(log.size(), c.log.size()) << ::testing::PrintToString(log);
    for (std::size_t i = 0; i < log.size(); ++i) {
        // The failure line ends in the framework's own wording, so only its prefix and closing
        // parenthesis are compared.
        if (c.log[i] == failed_download) {
            EXPECT_TRUE(log[i].starts_with(failed_download) && log[i].ends_with(")")) << log[i];
        } else {
            EXPECT_EQ(log[i], c.log[i]);
        }
    }

    const std::string package_path = "/" + package_file.filename().string();
    const auto asked = release_requests();
    // The package is fetched once when the task downloads and never when the user declines.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), package_path), downloads(c) ? 1 : 0) << ::testing::PrintToString(asked);
    if (c.channel) {
        EXPECT_EQ(asked.front(), manifest_path("updates-staging"));
    }

    std::vector<std::string> saves;
    for (const auto& request : backend_requests())
        if (request.method == "POST" && request.path == "/api/settings") saves.push_back(request.body);
    EXPECT_EQ(saves, c.saves_preference ? std::vector<std::string>{R"({"auto_update":true})"} : std::vector<std::string>{});

    if (downloads(c)) {
        // Strips "update 9.9.9: " so that what remains matches the message the page receives,
        // JSON-encoded, in the "failed" event.
        const std::string detail = log.back().substr(std::string("update 9.9.9: ").size());
        EXPECT_EQ(page_events(),
                  (std::vector<std::string>{R"({"message":null,"phase":"downloading","version":"9.9.9"})",
                                            R"({"message":)" + fw::json(detail).dump() +
                                                R"(,"phase":"failed","version":"9.9.9"})"}));
    } else {
        EXPECT_EQ(page_events(), std::vector<std::string>{});
    }

    const std::string downloads_page = "https://" + std::string(tornavel::release_settings.downloads_host) + "/";
    EXPECT_EQ(opened(), c.opens_downloads_page ? std::vector<std::string>{downloads_page} : std::vector<std::string>{});
}

// UpdateNowThenClose answers with Return and then "Tab Return" and opens nothing.
// AlwaysAutomatically gets the string "true" rather than a boolean, so it is still asked; its save
// meets status 500, and Return opens the downloads page. NotNow escapes on staging. The stored
// boolean true installs without either dialog.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateOffer,
    ::testing::Values(
        OfferCase{.name = "UpdateNowThenClose",
                  .settings = R"({"auto_update": false})",
                  .question_keys = "Return",
                  .failure_keys = "Tab Return",
                  .log = {"update 9.9.9: downloading (user chose to update)", failed_download}},
        OfferCase{.name = "AlwaysAutomaticallyUnsavedThenOpenTheDownloadsPage",
                  .settings = R"({"auto_update": "true"})",
                  .save_status = 500,
                  .question_keys = "Tab Return",
                  .failure_keys = "Return",
                  .log = {"could not save auto_update; installing this one anyway",
                          "update 9.9.9: downloading (user chose to update)", failed_download},
                  .saves_preference = true,
                  .opens_downloads_page = true},
        OfferCase{.name = "NotNowOnTheStagingChannel",
                  .channel = "staging",
                  .settings = R"({"theme": "dark"})",
                  .question_keys = "Escape",
                  .log = {"update channel: staging", "update 9.9.9 offered; user chose not now"}},
        OfferCase{.name = "StoredPreferenceInstallsWithoutAskingAndFailsQuietly",
                  .settings = R"({"auto_update": true})",
                  .log = {"update 9.9.9: downloading (automatically)", failed_download}}),
    [](const ::testing::TestParamInfo<OfferCase>& param_info) { return std::string(param_info.param.name); });

using UpdateCheck = UpdateShellTest;

TEST_F(UpdateCheck, NoNewerReleaseLeavesNoTrace) {
    // Version 0.5.4 is the shell's own version, so the check finds nothing newer.
    publish_release(updater_test::random_bytes(1024, 3), {.version = "0.5.4"});
    start_backend({.settings = R"({"auto_update": true})"});

    const int status = run_shell(update_environment(), [&](const fw::app_handle&) {
        const std::string manifest = manifest_path();
        EXPECT_TRUE(wait_until(
            [&] {
                const auto asked = release_requests();
                return std::find(asked.begin(), asked.end(), manifest) != asked.end();
            },
            std::chrono::seconds(30)));
        // Time enough for a task that went on to read the settings or log a line.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    EXPECT_EQ(status, 0);

    // No log file may exist at all, not even an empty one, and the manifest must be the only
    // request the release server saw.
    EXPECT_FALSE(fs::exists(log_path()));
    for (const auto& request : backend_requests()) EXPECT_NE(request.path, "/api/settings");
    EXPECT_EQ(page_events(), std::vector<std::string>{});
    EXPECT_EQ(release_requests(), std::vector<std::string>{manifest_path()});
}

}  // namespace
}  // namespace shell_e2e
