#!/usr/bin/python3
"""The update path side by side with its baselines: a package download against `curl -o` from the
same loopback HTTPS server, and the signature check against `minisign -V`, interleaved, medians.

  bench/update_path.py <build dir> [--mib 100] [--runs 7]

Prints one line per metric: name, project, baseline, ratio, runs.
"""
import argparse
import base64
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SERVER = HERE.parent / "tests" / "support" / "https_server.py"


def run_measured(args, **kwargs):
    """Runs a program to its end: (seconds, peak RSS in KiB, stdout)."""
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    took = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{args[0]} failed: {err.decode(errors='replace')}")
    return took, usage.ru_maxrss, out.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--mib", type=int, default=100)
    parser.add_argument("--runs", type=int, default=7)
    opts = parser.parse_args()
    fetch = pathlib.Path(opts.build).resolve() / "bench" / "bench_update_fetch"

    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        root = work / "www"
        root.mkdir()
        package = root / "package.bin"
        # Written by another program: a child's peak RSS starts from this process's at the fork.
        subprocess.run(["head", "-c", str(opts.mib * 1024 * 1024), "/dev/urandom"], stdout=package.open("wb"),
                       check=True)
        pk, sk = work / "key.pub", work / "key.sec"
        subprocess.run(["minisign", "-G", "-W", "-p", pk, "-s", sk], check=True, capture_output=True)
        sig = work / "package.minisig"
        subprocess.run(["minisign", "-S", "-s", sk, "-m", package, "-x", sig, "-t", "bench 1.0.0 linux-x86_64"],
                       check=True, capture_output=True)

        ca_key, ca = work / "ca.key", work / "ca.pem"
        key, csr, cert, ext = work / "srv.key", work / "srv.csr", work / "srv.pem", work / "srv.ext"
        ext.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        quiet = {"check": True, "capture_output": True}
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", ca_key, "-out", ca, "-days", "1", "-subj", "/CN=bench CA",
                        "-addext", "basicConstraints=critical,CA:TRUE"], **quiet)
        subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", "2",
                        "-days", "1", "-extfile", ext, "-out", cert], **quiet)

        server = subprocess.Popen([sys.executable, "-u", SERVER, "--root", root, "--cert", cert, "--key", key,
                                   "--log", work / "requests.log"], stdout=subprocess.PIPE)
        try:
            port = int(server.stdout.readline().split()[1])
            origin = f"https://127.0.0.1:{port}"
            manifest = {"version": "1.0.0", "platforms": {"linux-x86_64": {
                "url": f"{origin}/package.bin", "signature": base64.b64encode(sig.read_bytes()).decode()}}}
            (root / "latest.json").write_text(json.dumps(manifest))

            rows = {"download": ([], [], [], []), "verify": ([], [], [], [])}
            growth = []
            for _ in range(opts.runs):
                _, rss, out = run_measured([fetch, "download", f"{origin}/latest.json", pk, ca, "bench"])
                took, grew = out.split()
                rows["download"][0].append(float(took))
                growth.append(int(grew) / 1024)
                rows["download"][2].append(rss)
                took, rss, _ = run_measured(["curl", "-sS", "--cacert", ca, "-o", work / "curl.bin",
                                             f"{origin}/package.bin"])
                rows["download"][1].append(took)
                rows["download"][3].append(rss)

                _, _, out = run_measured([fetch, "verify", package, sig, pk])
                rows["verify"][0].append(float(out))
                took, _, _ = run_measured(["minisign", "-Vq", "-p", pk, "-m", package, "-x", sig])
                rows["verify"][1].append(took)
        finally:
            server.kill()
            server.wait()

    size_mib = opts.mib
    print(f"{'metric':<44} {'project':>10} {'baseline':>10} {'ratio':>6} {'runs':>4}")
    for name, (ours, base, our_rss, base_rss) in rows.items():
        a, b = statistics.median(ours), statistics.median(base)
        label = f"{name} of a {size_mib} MiB package (s)"
        print(f"{label:<44} {a:>10.3f} {b:>10.3f} {a / b:>6.2f} {len(ours):>4}")
        if our_rss:
            ra, rb = statistics.median(our_rss) / 1024, statistics.median(base_rss) / 1024
            print(f"{'  peak RSS of the ' + name + ' (MiB)':<44} {ra:>10.1f} {rb:>10.1f} {ra / rb:>6.2f} "
                  f"{len(our_rss):>4}")
    print(f"{'  peak RSS added by the download (MiB)':<44} {statistics.median(growth):>10.1f} "
          f"{'package ' + str(size_mib):>10}")


if __name__ == "__main__":
    main()
