// Downloads that the overlay page starts: only the backend itself, at 127.0.0.1 on the backend
// port, may deliver one, redirects or not; one that is allowed but cannot be saved says why.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell_test.hpp"
#include "support/free_port.hpp"
#include "support/loopback_server.hpp"
#include "support/wait_until.hpp"
#include "support/file_text.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;
using test_support::loopback_server;
using test_support::reply_script;

// The exact body the backend serves as export.csv; the tests compare the saved file against it
// byte for byte, so a saved file that is truncated or altered keeps the wait below from ever
// finishing.
constexpr std::string_view export_body = "id,name\n1,alpha\n2,beta\n";

// Builds a complete HTTP/1.0 200 reply whose Content-Disposition marks it as an attachment named
// `name`, which makes the page's engine save it rather than show it. Content-Length is the body's
// byte count, so a body of "x\n" gives 2.
reply_script attachment(std::string_view name, std::string_view body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Disposition: attachment; filename=\"" +
                               std::string(name) + "\"\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + std::string(body));
}

// A 200 text/html reply carrying `body`, used to serve the overlay page itself.
reply_script html(const std::string& body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

// A 302 reply that points at `location` and has an empty body, used to make a download end at an
// address other than the one first asked for.
reply_script redirect(const std::string& location) {
    return test_support::reply("HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
}

// The start of the shell's stderr line for a refused download. The tests append the refused
// address and compare whole lines, so this text must match the shell's message exactly.
const std::string blocked = "Tornavel: blocked download from unexpected origin: ";

// The regular files anywhere under `folder` whose names end in ".csv".
std::vector<fs::path> csv_files_under(const fs::path& folder) {
    std::vector<fs::path> found;
    // Every subfolder is walked. Matching on extension() means a name such as "export.csv.part" is
    // not counted. The order of the result follows the directory walk, so only comparisons against
    // one path or none are independent of it.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".csv") found.push_back(entry.path());
    return found;
}

class Downloads : public ShellTest {
protected:
    // Counts the lines of the shell's stderr that begin with `start`. The text is read again on
    // each call, so polling this inside wait_until sees lines that arrive later.
    std::size_t stderr_lines_starting(const test_support::child_process& shell, std::string_view start) const {
        const auto lines = lines_of(shell.stderr_text());
        return static_cast<std::size_t>(
            std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(start); }));
    }

    // Asks for the window to close, then requires the shell to end with status 0 within ten
    // seconds. A failed ASSERT returns only from this helper, so the calling test still runs to
    // its end.
    void close_and_expect_a_clean_exit(test_support::x11_window& window, test_support::child_process& shell) {
        ASSERT_TRUE(window.request_close());
        const auto status = shell.wait(10s);
        ASSERT_TRUE(status) << "the shell still runs after its window was closed";
        EXPECT_TRUE(status->exited_with(0)) << describe(*status);
    }
};

// The page clicks a download link to the backend's own origin and loads two frames whose responses
// are attachments. One frame comes from another loopback port, the other from the backend's port
// under the host name localhost. Only the first download may be saved, and each of the other two
// must be refused exactly once.
TEST_F(Downloads, OnlyTheBackendItselfMayDeliverOne) {
    const std::string allowed = "http://127.0.0.1:" + port_text + "/export.csv";
    // This server answers every request with an attachment, so a file from it is saved only if the
    // shell lets the download through.
    loopback_server elsewhere([](const std::string&) { return attachment("elsewhere.csv", "x\n"); },
                              test_support::free_port());
    const std::string other_port = "http://127.0.0.1:" + elsewhere.port_text() + "/elsewhere.csv";
    // Same port as the backend but another host name, so this origin differs from the allowed one
    // in its host alone.
    const std::string other_host = "http://localhost:" + port_text + "/by-name.csv";

    // The link to the backend is a download of its own origin; the others load in frames, so that
    // neither navigation cuts the other short.
    const std::string page = "<!DOCTYPE html><html><body><a id=\"export\" download href=\"" + allowed +
                             "\">export</a><iframe src=\"" + other_port + "\"></iframe><iframe src=\"" + other_host +
                             "\"></iframe><script>document.getElementById(\"export\").click();</script></body></html>";
    // The backend serves the page and the allowed export, and serves by-name.csv only when the
    // localhost frame asks for it. Any other path gets 404.
    loopback_server backend(
        [&](const std::string& request) {
            if (request.starts_with("GET /overlay ")) return html(page);
            if (request.starts_with("GET /export.csv ")) return attachment("export.csv", export_body);
            if (request.starts_with("GET /by-name.csv ")) return attachment("by-name.csv", "y\n");
            return test_support::http_reply(404);
        },
        port);

    auto shell = start_shell(zarn_shell_exe);
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    // The allowed file is expected in the home folder, under the name taken from
    // Content-Disposition.
    const fs::path saved = home() / "export.csv";
    const auto refusals = [&] { return stderr_lines_starting(*shell, blocked); };
    // Both outcomes are waited for together because the save and the two refusals finish in no
    // fixed order; waiting for only one could read stderr before the rest has been written.
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_whole_file(saved) == export_body && refusals() >= 2; }, 20s))
        << "stderr: " << shell->stderr_text() << "\nsaved: " << test_support::read_whole_file(saved);

    const auto stderr_text = shell->stderr_text();
    const auto lines = lines_of(stderr_text);
    // Each refusal must name the full address its frame asked for, and name it once.
    EXPECT_EQ(std::ranges::count(lines, blocked + other_port), 1) << stderr_text;
    EXPECT_EQ(std::ranges::count(lines, blocked + other_host), 1) << stderr_text;
    // Two refusals in all, so nothing else was refused.
    EXPECT_EQ(refusals(), 2u) << stderr_text;
    // The allowed address may appear nowhere in stderr, so it was neither refused nor reported as
    // failing.
    EXPECT_EQ(stderr_text.find(allowed), std::string::npos) << stderr_text;
    // The refused attachments must not have been saved under their own names.
    EXPECT_FALSE(fs::exists(home() / "elsewhere.csv"));
    EXPECT_FALSE(fs::exists(home() / "by-name.csv"));

    close_and_expect_a_clean_exit(*window, *shell);
}

// The download from another port that redirects into the backend, and the download from the
// backend that redirects out of it, must both be refused. The download that redirects within the
// backend must be saved.
TEST_F(Downloads, TheAddressAskedForAndTheOneRedirectsEndAtMustBothBeTheBackend) {
    // Built with only a port; respond() below gives it its replies.
    loopback_server elsewhere(test_support::free_port());
    const std::string backend_origin = "http://127.0.0.1:" + port_text;
    const std::string into_backend = "http://127.0.0.1:" + elsewhere.port_text() + "/to-backend";
    const std::string out_of_backend = backend_origin + "/to-elsewhere";
    const std::string within_backend = backend_origin + "/to-export";
    elsewhere.respond([&](const std::string& request) {
        // The redirect ends on the backend, so the final address is allowed but the one asked for
        // is not.
        if (request.starts_with("GET /to-backend ")) return redirect(backend_origin + "/smuggled.csv");
        if (request.starts_with("GET /elsewhere.csv ")) return attachment("elsewhere.csv", "x\n");
        return test_support::http_reply(404);
    });

    // One link the page itself downloads, two frames whose loads turn into downloads.
    const std::string page = "<!DOCTYPE html><html><body><a id=\"export\" download href=\"" + within_backend +
                             "\">export</a><iframe src=\"" + into_backend + "\"></iframe><iframe src=\"" +
                             out_of_backend + "\"></iframe><script>document.getElementById(\"export\").click();"
                             "</script></body></html>";
    loopback_server backend(
        [&](const std::string& request) {
            if (request.starts_with("GET /overlay ")) return html(page);
            if (request.starts_with("GET /to-export ")) return redirect(backend_origin + "/export.csv");
            if (request.starts_with("GET /export.csv ")) return attachment("export.csv", export_body);
            // The reverse case: the address asked for is the backend, but the final one is the
            // other server's attachment.
            if (request.starts_with("GET /to-elsewhere "))
                return redirect("http://127.0.0.1:" + elsewhere.port_text() + "/elsewhere.csv");
            if (request.starts_with("GET /smuggled.csv ")) return attachment("smuggled.csv", "y\n");
            return test_support::http_reply(404);
        },
        port);

    auto shell = start_shell(zarn_shell_exe);
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    const fs::path saved = home() / "export.csv";
    EXPECT_TRUE(test_support::wait_until(
        [&] { return test_support::read_whole_file(saved) == export_body && stderr_lines_starting(*shell, blocked) >= 2; },
        20s))
        << "stderr: " << shell->stderr_text() << "\nsaved: " << test_support::read_whole_file(saved);

    const auto stderr_text = shell->stderr_text();
    const auto lines = lines_of(stderr_text);
    // Each refusal names the address the download was asked for.
    EXPECT_EQ(std::ranges::count(lines, blocked + into_backend), 1) << stderr_text;
    EXPECT_EQ(std::ranges::count(lines, blocked + out_of_backend), 1) << stderr_text;
    EXPECT_EQ(stderr_lines_starting(*shell, blocked), 2u) << stderr_text;
    // Searches the whole sandbox, so a refused file saved in any folder fails the test. Paths
    // compare element by element as spelled, so `saved` must be built the same way the walk from
    // sandbox.path() spells it.
    EXPECT_EQ(csv_files_under(sandbox.path()), std::vector<fs::path>{saved});

    close_and_expect_a_clean_exit(*window, *shell);
}

// When the download folder cannot be created, the origin check must still refuse the foreign
// download. The allowed download must then fail with a line that names its address, the folder and
// the system's reason.
TEST_F(Downloads, WithNoFolderToSaveInTheGuardStillDecidesAndTheFailureIsNamed) {
    // The download folder lies under a plain file, so no download file can be made.
    const fs::path blocker = home() / "blocker";
    std::ofstream(blocker) << "not a folder\n";
    // Points the XDG download folder at blocker/Downloads. Its parent is a plain file, so creating
    // the folder fails with ENOTDIR.
    std::ofstream(sandbox / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/blocker/Downloads\"\n";

    loopback_server elsewhere([](const std::string&) { return attachment("elsewhere.csv", "x\n"); },
                              test_support::free_port());
    const std::string allowed = "http://127.0.0.1:" + port_text + "/export.csv";
    const std::string refused = "http://127.0.0.1:" + elsewhere.port_text() + "/elsewhere.csv";
    const std::string page = "<!DOCTYPE html><html><body><a id=\"export\" download href=\"" + allowed +
                             "\">export</a><iframe src=\"" + refused +
                             "\"></iframe><script>document.getElementById(\"export\").click();</script></body></html>";
    loopback_server backend(
        [&](const std::string& request) {
            if (request.starts_with("GET /overlay ")) return html(page);
            if (request.starts_with("GET /export.csv ")) return attachment("export.csv", export_body);
            return test_support::http_reply(404);
        },
        port);

    // The operating system's reason in its untranslated words.
    auto shell = start_shell(zarn_shell_exe, shell_environment().set("LC_ALL", "C"));
    auto window = wait_for_window(overlay_title);
    ASSERT_TRUE(window) << "no overlay window; stderr: " << shell->stderr_text();

    // The start of the shell's line for an allowed download that could not be saved.
    const std::string cannot_save = "cannot save the download from ";
    // Waits for the refusal and the failure together, since either may come first.
    EXPECT_TRUE(test_support::wait_until(
        [&] { return stderr_lines_starting(*shell, blocked) >= 1 && stderr_lines_starting(*shell, cannot_save) >= 1; },
        20s))
        << "stderr: " << shell->stderr_text();

    const auto stderr_text = shell->stderr_text();
    const auto lines = lines_of(stderr_text);
    EXPECT_EQ(std::ranges::count(lines, blocked + refused), 1) << stderr_text;
    // The whole failure line: the prefix, the address asked for, the folder that could not be
    // made, and the system's reason in its C-locale words.
    EXPECT_EQ(std::ranges::count(lines, cannot_save + allowed + ": cannot make the download folder " +
                                            (blocker / "Downloads").string() + ": Not a directory"),
              1)
        << stderr_text;
    EXPECT_EQ(stderr_lines_starting(*shell, blocked), 1u) << stderr_text;
    EXPECT_EQ(stderr_lines_starting(*shell, cannot_save), 1u) << stderr_text;
    // The blocking file keeps its content, so the shell did not replace it or write into it.
    EXPECT_EQ(test_support::read_whole_file(blocker), "not a folder\n");
    // No CSV file anywhere in the sandbox: the allowed one could not be saved and the refused one
    // was not.
    EXPECT_EQ(csv_files_under(sandbox.path()), std::vector<fs::path>{});

    close_and_expect_a_clean_exit(*window, *shell);
}

}  // namespace
}  // namespace shell_e2e
