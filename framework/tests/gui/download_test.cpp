// Downloads: the window's handler decides, and a download never lands on a file that exists.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_harness.hpp"
#include "fw/app.hpp"
#include "fw/window.hpp"
#include "support/file_text.hpp"

namespace {

using namespace std::chrono_literals;

// The exact bytes the server returns, compared with the downloaded file.
const std::string served = "id,value\n1,fresh\n";

// A folder that does not exist yields an empty set. Only regular files are counted, by bare file
// name.
std::set<std::string> files_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
}

struct download_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> existing;  // file name -> contents, before the download
    bool user_download_folder;  // an XDG download folder (not made yet) instead of the home folder
    // The value the on_download handler returns for every event, the requested one and the
    // finished one alike.
    bool allow;
    const char* expected_name;  // where the download lands
};

// Lets googletest print a case by its name.
void PrintTo(const download_case& c, std::ostream* out) { *out << c.name; }

class Download : public testing::TestWithParam<download_case> {};

TEST_P(Download, LandsOnAFreeNameOrNowhere) {
    gui::isolated_session session;
    const auto& c = GetParam();
    // Downloads under the home folder when the XDG setting is written, otherwise the home folder
    // itself.
    const auto folder = c.user_download_folder ? session.home() / "Downloads" : session.home();
    if (c.user_download_folder)
        std::ofstream(session.config_home() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    // Existing files are written in binary so their contents compare byte for byte afterwards.
    for (const auto& [name, contents] : c.existing) std::ofstream(folder / name, std::ios::binary) << contents;

    // The page clicks its own download link on load. The Content-Disposition header suggests
    // report.csv as the name.
    gui::page_server server({
        {"/page",
         {.body = "<!doctype html><html><body><a id='go' href='/files/report.csv' download>get</a>"
                  "<script>document.getElementById('go').click();</script></body></html>"}},
        {"/files/report.csv",
         {.content_type = "text/csv",
          .body = served,
          .headers = {{"Content-Disposition", "attachment; filename=\"report.csv\""}}}},
    });

    std::vector<fw::download_event> events;
    std::vector<std::string> handler_windows;
    std::optional<gui::watchdog> timeout_guard;
    auto status =
        fw::app_builder()
            .setup([&](const fw::app_handle& app) -> fw::result<void> {
                timeout_guard.emplace(app);
                auto built = fw::window::build(
                    app, {.label = "downloads",
                          .url = server.parsed_url("/page"),
                          .title = "Download Test",
                          .on_download = [&, app](const fw::window& w, fw::download_event& e) {
                              events.push_back(e);
                              handler_windows.push_back(w.label());
                              // The exit is scheduled 100 ms after the finished event, so a later
                              // event would still land in events and break the count of two.
                              if (e.type == fw::download_event::kind::finished) gui::after(100ms, [app] { app.exit(0); });
                              return c.allow;
                          }});
                if (!built) return std::unexpected(built.error());
                return {};
            })
            .run(gui::harness_context());

    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(*status, 0);
    // Exactly two events are expected: requested, then finished.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(handler_windows, (std::vector<std::string>{"downloads", "downloads"}));
    const auto expected = folder / c.expected_name;

    const auto& requested = events[0];
    EXPECT_EQ(requested.type, fw::download_event::kind::requested);
    EXPECT_EQ(requested.url.href(), server.url("/files/report.csv"));
    // The destination is already a free name when the download is requested. For example, with
    // report.csv and report (1).csv present, it is report (2).csv.
    EXPECT_EQ(requested.destination, expected);

    const auto& finished = events[1];
    EXPECT_EQ(finished.type, fw::download_event::kind::finished);
    EXPECT_EQ(finished.url.href(), server.url("/files/report.csv"));
    EXPECT_EQ(finished.success, c.allow);

    std::set<std::string> expected_files;
    for (const auto& [name, contents] : c.existing) {
        expected_files.insert(name);
        EXPECT_EQ(test_support::read_whole_file(folder / name), contents) << name << " was changed";
    }
    if (c.allow) {
        EXPECT_EQ(finished.destination, expected);
        EXPECT_EQ(test_support::read_whole_file(expected), served);
        expected_files.insert(c.expected_name);
    } else {
        // A refused download still reports finished, with success false and no destination, even
        // though the requested event named report (1).csv.
        EXPECT_EQ(finished.destination, std::nullopt);
    }
    // Set equality shows that no extra or partial file was left beside the expected ones.
    EXPECT_EQ(files_in(folder), expected_files);
}

// The last argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Download,
    testing::Values(
        download_case{"NewFileInTheHomeFolder", {}, false, true, "report.csv"},
        download_case{"ExistingFileIsKept", {{"report.csv", "precious\n"}}, false, true, "report (1).csv"},
        download_case{"TwoNamesTaken", {{"report.csv", "a"}, {"report (1).csv", "b"}}, false, true, "report (2).csv"},
        download_case{"UserDownloadFolderIsMadeWhenMissing", {}, true, true, "report.csv"},
        download_case{"RefusedLeavesNoFile", {{"report.csv", "precious\n"}}, false, false, "report (1).csv"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
