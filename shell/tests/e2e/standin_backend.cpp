/*
 * Writes a runnable shell wrapper and a Python HTTP server script beside it, and reads back the
 * JSON report that script writes when it starts. write_standin_backend must run before the wrapper
 * is launched. The launched process writes its report under a .part name and renames it into
 * place, and wait_for_report polls for the final name and parses it. Environment variables read
 * inside the script decide where the report, the request log and the /overlay page come from, and
 * what /health answers.
 */
#include "standin_backend.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/wait_until.hpp"
#include "support/file_text.hpp"

namespace shell_e2e {
namespace {

namespace fs = std::filesystem;

// The script writes its report before it checks the port, so a report appears even when the port
// text is not all ASCII digits and the process only sleeps in signal.pause(). Each GET appends its
// path to the request log before it is answered.
constexpr const char* standin_program = R"py(
import http.server, json, os, signal, sys

PAGE = """<!DOCTYPE html><html><body style="margin:0;background:#2a9d8f"></body></html>"""

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        requests = os.environ.get("TORNAVEL_TEST_REQUESTS")
        if requests:
            with open(requests, "a") as out:
                out.write(self.path + "\n")
        health = os.environ.get("TORNAVEL_TEST_HEALTH")
        if self.path == "/health" and health is not None:
            self.answer(200, "application/json", health)
        elif self.path == "/overlay":
            page = os.environ.get("TORNAVEL_TEST_PAGE")
            if page:
                with open(page) as source:
                    self.answer(200, "text/html", source.read())
            else:
                self.answer(200, "text/html", PAGE)
        else:
            self.answer(404, "text/plain", "not here")

    def answer(self, status, kind, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

report = os.environ.get("TORNAVEL_TEST_REPORT")
if report:
    with open(report + ".part", "w") as out:
        json.dump({"argv0": sys.argv[1], "cwd": os.getcwd(), "pid": os.getpid(), "env": dict(os.environ)}, out)
    os.replace(report + ".part", report)

port = os.environ.get("TORNAVEL_SERVER_PORT", "")
if not (port.isascii() and port.isdigit()):
    while True:
        signal.pause()
http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler).serve_forever()
)py";

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

void write_standin_backend(const fs::path& path) {
    fs::create_directories(path.parent_path());
    const fs::path program = path.parent_path() / "standin_backend.py";
    write_file(program, standin_program);
    // The wrapper passes its own path as $0, so the script's sys.argv[1] is the wrapper path and
    // not the .py file. exec replaces the shell, so the reported pid is the one the launcher
    // started.
    write_file(path, "#!/bin/sh\nexec /usr/bin/python3 '" + program.string() + "' \"$0\"\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::optional<standin_report> wait_for_report(const fs::path& path, std::chrono::milliseconds timeout) {
    if (!test_support::wait_until([&] { return fs::exists(path); }, timeout)) return std::nullopt;
    // Because the script renames a finished file into place, the file existing means it is
    // complete. Parsing with exceptions off turns bad text into nullopt, but a missing field still
    // throws from at().
    const auto parsed = nlohmann::json::parse(test_support::read_whole_file(path), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    standin_report report;
    report.argv0 = parsed.at("argv0").get<std::string>();
    report.cwd = parsed.at("cwd").get<std::string>();
    report.pid = parsed.at("pid").get<pid_t>();
    report.env = parsed.at("env").get<std::map<std::string, std::string>>();
    return report;
}

}  // namespace shell_e2e
