// Downloads that the overlay page starts: only the backend itself, at 127.0.0.1 on the backend
// port, may deliver one.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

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

constexpr std::string_view export_body = "id,name\n1,alpha\n2,beta\n";

reply_script attachment(std::string_view name, std::string_view body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Disposition: attachment; filename=\"" +
                               std::string(name) + "\"\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + std::string(body));
}

reply_script html(const std::string& body) {
    return test_support::reply("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
}

class Downloads : public ShellTest {};

TEST_F(Downloads, OnlyTheBackendItselfMayDeliverOne) {
    const std::string allowed = "http://127.0.0.1:" + port_text + "/export.csv";
    loopback_server elsewhere([](const std::string&) { return attachment("elsewhere.csv", "x\n"); },
                              test_support::free_port());
    const std::string other_port = "http://127.0.0.1:" + elsewhere.port_text() + "/elsewhere.csv";
    const std::string other_host = "http://localhost:" + port_text + "/by-name.csv";

    // The link to the backend is a download of its own origin; the others load in frames, so that
    // neither navigation cuts the other short.
    const std::string page = "<!DOCTYPE html><html><body><a id=\"export\" download href=\"" + allowed +
                             "\">export</a><iframe src=\"" + other_port + "\"></iframe><iframe src=\"" + other_host +
                             "\"></iframe><script>document.getElementById(\"export\").click();</script></body></html>";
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

    const fs::path saved = home() / "export.csv";
    const std::string blocked = "Tornavel: blocked download from unexpected origin: ";
    const auto refusals = [&] {
        const auto lines = lines_of(shell->stderr_text());
        return std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(blocked); });
    };
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_whole_file(saved) == export_body && refusals() >= 2; }, 20s))
        << "stderr: " << shell->stderr_text() << "\nsaved: " << test_support::read_whole_file(saved);

    const auto stderr_text = shell->stderr_text();
    const auto lines = lines_of(stderr_text);
    EXPECT_EQ(std::ranges::count(lines, blocked + other_port), 1) << stderr_text;
    EXPECT_EQ(std::ranges::count(lines, blocked + other_host), 1) << stderr_text;
    EXPECT_EQ(refusals(), 2) << stderr_text;
    EXPECT_EQ(stderr_text.find(allowed), std::string::npos) << stderr_text;
    EXPECT_FALSE(fs::exists(home() / "elsewhere.csv"));
    EXPECT_FALSE(fs::exists(home() / "by-name.csv"));

    ASSERT_TRUE(window->request_close());
    const auto status = shell->wait(10s);
    ASSERT_TRUE(status) << "the shell still runs after its window was closed";
    EXPECT_TRUE(status->exited_with(0)) << describe(*status);
}

}  // namespace
}  // namespace shell_e2e
