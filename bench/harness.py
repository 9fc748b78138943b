#!/usr/bin/python3
"""Runs the side-by-side measurements for bench/run and prints their table.

Expects to run inside a private network namespace (the page's origin is 127.0.0.1:8420, which the
shell's policy names), on a private X display and session bus, with HOME and the XDG folders
pointing at scratch folders. Every program under test runs in a PID namespace of its own, so the
shell's start-up sweep for orphaned backends sees nothing else on the machine.
"""
import argparse
import base64
import http.server
import json
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PAGE_PORT = 8420
PACKAGE_MIB = 100

# Posted first thing by the page: the wall clock when its first script ran. In the bare program,
# which has no page API, the echo handler stands in for it, so that the overlay page makes its one
# native call there too and both programs do the same work before they are measured.
START_REPORT = """<script>
fetch("/report", {method: "POST", body: JSON.stringify({kind: "start", at: performance.timeOrigin + performance.now()})});
if (!window.__TORNAVEL_FW__ && window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.echo) {
  window.__TORNAVEL_FW__ = {invoke: function (command) { return window.webkit.messageHandlers.echo.postMessage(command); }};
}
</script>"""

# A loop of page calls, each awaited before the next: the page API's granted query in the shell,
# the bare program's echo handler otherwise.
CALLS_PAGE = """<!doctype html><html><body><script>
(async function () {
  var api = window.__TORNAVEL_FW__;
  var call = api ? function () { return api.invoke("plugin:app|version"); }
                 : function () { return window.webkit.messageHandlers.echo.postMessage("0.5.4"); };
  var calls = %(calls)d, report = {kind: "calls"};
  try {
    for (var i = 0; i < 300; i++) await call();
    var start = performance.now();
    for (var j = 0; j < calls; j++) await call();
    report.us_per_call = (performance.now() - start) * 1000 / calls;
  } catch (e) {
    report.error = String(e && e.message !== undefined ? e.message : e);
  }
  fetch("/report", {method: "POST", body: JSON.stringify(report)});
})();
</script></body></html>"""


class PageBackend:
    """A stand-in backend on 127.0.0.1:8420: serves the page of the current mode, takes reports."""

    def __init__(self, overlay_html, calls):
        self.pages = {
            "start": overlay_html.replace("<head>", "<head>\n" + START_REPORT, 1).encode(),
            "calls": (CALLS_PAGE % {"calls": calls}).encode(),
        }
        self.mode = "start"
        self.reports = []
        self.arrived = threading.Condition()
        backend = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self, status, body=b"", kind="text/plain"):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path.partition("?")[0] == "/overlay":
                    return self.answer(200, backend.pages[backend.mode], "text/html; charset=utf-8")
                self.answer(404)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.answer(200)
                if self.path == "/report":
                    with backend.arrived:
                        backend.reports.append(json.loads(body))
                        backend.arrived.notify_all()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", PAGE_PORT), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def expect(self, mode):
        with self.arrived:
            self.mode = mode
            self.reports.clear()

    def wait_report(self, timeout):
        with self.arrived:
            self.arrived.wait_for(lambda: self.reports, timeout)
            return self.reports[0] if self.reports else None


def tree_rss_kib(root_pid):
    """VmRSS summed over every process below root_pid (the PID namespace's launcher itself left out)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rpartition(")")[2].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    total, pending = 0, list(children.get(root_pid, []))
    while pending:
        pid = pending.pop()
        pending.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def isolated(command):
    return ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", *command]


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def page_run(backend, command, mode, settle):
    """One launch: seconds from exec to the first script and the tree's RSS once loaded, or the
    page's figure for a calls run."""
    backend.expect(mode)
    started = time.time()
    process = subprocess.Popen(isolated(command), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        report = backend.wait_report(60)
        if report is None:
            raise RuntimeError(f"no report from {command[0]} ({mode})")
        if mode == "calls":
            if "error" in report:
                raise RuntimeError(f"page call failed in {command[0]}: {report['error']}")
            return report["us_per_call"]
        first_script = report["at"] / 1000 - started
        time.sleep(settle)
        return first_script, tree_rss_kib(process.pid)
    finally:
        stop(process)


def timed_child(command, env=None):
    """Wall seconds and stdout of one child."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = process.communicate()
    took = time.monotonic() - started
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {err.decode(errors='replace')}")
    return took, out.decode()


def peak_kib(command):
    """Peak RSS of one run of a child, in KiB, with its stdout."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    out = process.stdout.read().decode()
    err = process.stderr.read().decode(errors="replace")
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {err}")
    return usage.ru_maxrss, out


def url_ns(binary, data):
    env = dict(os.environ, TORNAVEL_URL_TESTDATA=data)
    _, out = timed_child([binary, "--benchmark_format=json", "--benchmark_min_time=1",
                          "--benchmark_filter=parse_wpt_inputs"], env)
    bench = json.loads(out)["benchmarks"][0]
    return 1e9 / bench["items_per_second"]


class Release:
    """A signed 100 MiB package and its manifest behind the updater tests' HTTPS server."""

    def __init__(self, folder, server_script):
        self.folder = folder
        www = folder / "www"
        www.mkdir()
        self.package = www / "package.bin"
        with open(self.package, "wb") as f:
            for _ in range(PACKAGE_MIB):
                f.write(os.urandom(1 << 20))
        run = lambda *args: subprocess.run(args, check=True, capture_output=True)
        self.public_key, secret_key = folder / "key.pub", folder / "key.sec"
        run("minisign", "-G", "-W", "-p", str(self.public_key), "-s", str(secret_key))
        self.signature = folder / "package.bin.minisig"
        run("minisign", "-S", "-s", str(secret_key), "-m", str(self.package), "-x", str(self.signature),
            "-t", "tornavel-overlay 9.9.9 linux-x86_64")
        self.ca = folder / "ca.pem"
        ca_key, key, csr, cert, ext = (folder / n for n in ("ca.key", "server.key", "server.csr", "server.pem",
                                                            "server.ext"))
        ext.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", str(ca_key), "-out", str(self.ca), "-days", "2", "-subj", "/CN=bench CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", str(key), "-out", str(csr), "-subj", "/CN=127.0.0.1")
        run("openssl", "x509", "-req", "-in", str(csr), "-CA", str(self.ca), "-CAkey", str(ca_key),
            "-set_serial", "2", "-days", "2", "-extfile", str(ext), "-out", str(cert))
        self.server = subprocess.Popen(
            ["/usr/bin/python3", "-u", str(server_script), "--root", str(www), "--cert", str(cert), "--key", str(key),
             "--log", str(folder / "requests.log")], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.server.stdout.readline().decode()
        if not line.startswith("port "):
            raise RuntimeError("the HTTPS server did not start")
        base = f"https://127.0.0.1:{int(line[5:])}"
        self.package_url = f"{base}/package.bin"
        self.manifest_url = f"{base}/latest.json"
        signature_b64 = base64.b64encode(self.signature.read_bytes()).decode()
        (www / "latest.json").write_text(json.dumps(
            {"version": "9.9.9", "platforms": {"linux-x86_64": {"url": self.package_url, "signature": signature_b64}}}))
        self.public_key_b64 = base64.b64encode(self.public_key.read_bytes()).decode()

    def close(self):
        stop(self.server)


def median_ratio(pairs):
    return statistics.median(p / b for p, b in pairs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--overlay-page", required=True)
    parser.add_argument("--url-bench", required=True)
    parser.add_argument("--url-bench-baseline", required=True)
    parser.add_argument("--baseline-commit", required=True)
    parser.add_argument("--url-data", required=True)
    parser.add_argument("--download", required=True)
    parser.add_argument("--signature-check", required=True)
    parser.add_argument("--https-server", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--settle", type=float, default=1.5, help="seconds after the first script before RSS")
    args = parser.parse_args()
    page_url = f"http://127.0.0.1:{PAGE_PORT}/overlay"
    backend = PageBackend(pathlib.Path(args.overlay_page).read_text(), args.calls)
    shell, bare = [args.shell], [args.bare, page_url]
    rows = []

    def row(metric, unit, pairs, goal_text, met, project=None, baseline=None, ratio=None):
        project = statistics.median(p for p, _ in pairs) if project is None else project
        baseline = statistics.median(b for _, b in pairs) if baseline is None else baseline
        ratio = median_ratio(pairs) if ratio is None else ratio
        rows.append((metric, f"{project:.4g} {unit}", f"{baseline:.4g} {unit}", f"{ratio:.3f}", str(len(pairs)),
                     goal_text, "yes" if met(ratio, project) else "NO"))

    log = lambda text: print(text, file=sys.stderr, flush=True)

    # Warm-up: both programs once, so the first measured run does not pay for cold caches alone.
    page_run(backend, shell, "start", 0)
    page_run(backend, bare, "start", 0)
    start_pairs, rss_pairs, call_pairs = [], [], []
    for i in range(args.runs):
        log(f"start-up and memory, run {i + 1}/{args.runs}")
        p_start, p_rss = page_run(backend, shell, "start", args.settle)
        b_start, b_rss = page_run(backend, bare, "start", args.settle)
        start_pairs.append((p_start * 1000, b_start * 1000))
        rss_pairs.append((p_rss / 1024, b_rss / 1024))
    for i in range(args.runs):
        log(f"page calls, run {i + 1}/{args.runs}")
        call_pairs.append((page_run(backend, shell, "calls", 0), page_run(backend, bare, "calls", 0)))
    row("exec -> first script", "ms", start_pairs, "<= 1.05", lambda r, _: r <= 1.05)
    row("RSS, shell + WebKit", "MiB", rss_pairs, "<= 1.02", lambda r, _: r <= 1.02)
    row("page call, per call", "us", call_pairs, "<= 1.15", lambda r, _: r <= 1.15)

    url_pairs = []
    # One unmeasured round first: the first process after the GUI rounds runs measurably slower.
    url_ns(args.url_bench, args.url_data), url_ns(args.url_bench_baseline, args.url_data)
    for i in range(args.runs):
        log(f"URL parsing, run {i + 1}/{args.runs}")
        # Alternate which goes first, so neither always takes the other's after-effects.
        if i % 2 == 0:
            ours = url_ns(args.url_bench, args.url_data)
            theirs = url_ns(args.url_bench_baseline, args.url_data)
        else:
            theirs = url_ns(args.url_bench_baseline, args.url_data)
            ours = url_ns(args.url_bench, args.url_data)
        url_pairs.append((ours, theirs))
    row(f"URL parse (891 WPT), vs {args.baseline_commit}", "ns/URL", url_pairs, "<= 0.4 (2.5x)",
        lambda r, _: r <= 0.4)

    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        log("making a signed 100 MiB release")
        release = Release(folder, args.https_server)
        try:
            time_pairs, peak_pairs, sig_pairs = [], [], []
            download_copy = folder / "curl-download.bin"
            for i in range(args.runs):
                log(f"download and signature, run {i + 1}/{args.runs}")
                p_peak, out = peak_kib([args.download, release.manifest_url, release.public_key_b64, str(release.ca)])
                p_time = float(out.split()[0])
                b_peak, out = peak_kib(["curl", "-sS", "--cacert", str(release.ca), "-o", str(download_copy),
                                        "-w", "%{time_total}", release.package_url])
                b_time = float(out.strip())
                download_copy.unlink()
                time_pairs.append((p_time, b_time))
                peak_pairs.append((p_peak / 1024, b_peak / 1024))
                _, out = timed_child([args.signature_check, str(release.package), str(release.signature),
                                      str(release.public_key)])
                p_sig = float(out.split()[0])
                b_sig, _ = timed_child(["minisign", "-V", "-q", "-p", str(release.public_key), "-m",
                                        str(release.package), "-x", str(release.signature)])
                sig_pairs.append((p_sig, b_sig))
        finally:
            release.close()
    row("download 100 MiB, HTTPS (vs curl -o)", "s", time_pairs, "<= 1.2", lambda r, _: r <= 1.2)
    row("download peak memory (vs curl -o)", "MiB", peak_pairs, f"<= {PACKAGE_MIB + 15} MiB",
        lambda _, p: p <= PACKAGE_MIB + 15)
    row("signature check (vs minisign -V)", "s", sig_pairs, "<= 1.2", lambda r, _: r <= 1.2)

    header = ("metric", "project", "baseline", "ratio", "runs", "goal", "met")
    widths = [max(len(r[i]) for r in [header, *rows]) for i in range(len(header))]
    for r in [header, tuple("-" * w for w in widths), *rows]:
        print("  ".join(cell.ljust(w) for cell, w in zip(r, widths)).rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
