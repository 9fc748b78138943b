/*
 * Writes a Python HTTP server script for the update tests, sets the environment variables it
 * reads, and parses the JSON-lines request log it appends to. The server appends one JSON object
 * per request, holding a lock, and its /overlay page posts each "tn-app-update" event back to
 * /seen as "<counter> <payload>". recorded_requests reads that log back. seen_events keeps only
 * the /seen posts and restores the page's own order from the counter, because separate fetches can
 * reach the server in either order.
 */
#include "update_backend.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include "support/file_text.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// The page numbers the events it gets: each goes back on a request of its own, and two requests
// may arrive in either order.
constexpr const char* program_text = R"py(#!/usr/bin/python3
import http.server, json, os, threading

PAGE = """<!DOCTYPE html><html><body style="margin:0;background:#264653"><script>
var seen = 0;
window.__TORNAVEL_FW__.event.listen("tn-app-update", function (e) {
  fetch("/seen", {method: "POST", body: String(++seen) + " " + JSON.stringify(e.payload)});
});
</script></body></html>"""

RECORD = os.environ["UPDATE_TEST_REQUESTS"]
SETTINGS = os.environ.get("UPDATE_TEST_SETTINGS")
SAVE_STATUS = int(os.environ.get("UPDATE_TEST_SAVE_STATUS", "200"))
record_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def note(self, body=""):
        with record_lock, open(RECORD, "a", encoding="utf-8") as out:
            out.write(json.dumps({"method": self.command, "path": self.path, "body": body}) + "\n")

    def do_GET(self):
        self.note()
        if self.path == "/overlay":
            self.answer(200, "text/html; charset=utf-8", PAGE)
        elif self.path == "/api/settings" and SETTINGS is not None:
            self.answer(200, "application/json", SETTINGS)
        else:
            self.answer(404, "text/plain", "not here")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode("utf-8")
        self.note(body)
        if self.path == "/api/settings":
            self.answer(SAVE_STATUS, "application/json", "{}")
        elif self.path == "/seen":
            self.answer(200, "text/plain", "")
        else:
            self.answer(404, "text/plain", "not here")

    def answer(self, status, kind, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(os.environ["TORNAVEL_SERVER_PORT"])), Handler)
pid_file = os.environ["UPDATE_TEST_PID"]
with open(pid_file + ".part", "w") as out:
    out.write(str(os.getpid()))
os.replace(pid_file + ".part", pid_file)
server.serve_forever()
)py";

}  // namespace

// The text starts with a /usr/bin/python3 shebang, so the permission bits below let it be launched
// directly as the program. The parent folder is created first so that the write has somewhere to
// go.
void write_update_backend(const fs::path& program) {
    fs::create_directories(program.parent_path());
    std::ofstream(program, std::ios::binary | std::ios::trunc) << program_text;
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
}

void configure_update_backend(test_support::environment& env, const update_backend_options& options,
                              const update_backend_files& files) {
    // The script reads UPDATE_TEST_REQUESTS and UPDATE_TEST_PID with os.environ[...], so without
    // them it stops with a KeyError before it listens. The save status is always set and is 200
    // unless the options say otherwise.
    env.set("UPDATE_TEST_REQUESTS", files.requests.string())
        .set("UPDATE_TEST_PID", files.pid.string())
        .set("UPDATE_TEST_SAVE_STATUS", std::to_string(options.save_status));
    // Unsetting matters when env already carries the variable from elsewhere. With the variable
    // absent, GET /api/settings answers 404.
    if (options.settings)
        env.set("UPDATE_TEST_SETTINGS", *options.settings);
    else
        env.unset("UPDATE_TEST_SETTINGS");
}

std::vector<recorded_request> recorded_requests(const fs::path& requests_file) {
    std::vector<recorded_request> out;
    std::istringstream lines(test_support::read_whole_file(requests_file));
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) continue;  // a line still being written
        out.push_back({entry.value("method", ""), entry.value("path", ""), entry.value("body", "")});
    }
    return out;
}

std::vector<std::string> seen_events(const fs::path& requests_file) {
    std::vector<std::pair<int, std::string>> numbered;
    for (const auto& request : recorded_requests(requests_file)) {
        if (request.method != "POST" || request.path != "/seen") continue;
        const auto space = request.body.find(' ');
        if (space == std::string::npos) continue;
        // The text before the first space is the page's counter: a body "2 {...}" gives the pair
        // (2, "{...}"). A body without a space is skipped.
        numbered.emplace_back(std::stoi(request.body.substr(0, space)), request.body.substr(space + 1));
    }
    // Pairs sort by counter first, so a post numbered 1 that was logged after one numbered 2 still
    // comes first. Each page document starts its own count at 1, so equal counters from a reloaded
    // page fall back to ordering by payload text.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> payloads;
    for (auto& [seq, payload] : numbered) payloads.push_back(std::move(payload));
    return payloads;
}

}  // namespace shell_e2e
