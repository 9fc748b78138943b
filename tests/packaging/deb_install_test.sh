#!/usr/bin/env bash
# Builds the Debian package from a built tree, installs it on this machine, checks what it put
# where, and that the installed shell starts its packaged backend from the resource directory
# "/usr/lib/Tornavel Zarn". Removes the package again however it ends.
#
#   deb_install_test.sh <build dir>      (root; exit 77 = skipped)
#
# CTest runs it holding dpkg's frontend lock (tornavel_with_dpkg_lock), so that copies of it in
# other clones take turns, from the look at what is installed to the removal.
set -euo pipefail

build_dir=$(realpath "$1")
resource_dir="/usr/lib/Tornavel Zarn"
standin="$resource_dir/backend/tornavel-backend"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[[ $(id -u) == 0 ]] || skip "installing a package needs root"
command -v dpkg >/dev/null && command -v cpack >/dev/null || skip "needs dpkg and cpack"
command -v Xvfb >/dev/null && command -v dbus-run-session >/dev/null || skip "needs Xvfb and dbus-run-session"
if dpkg-query -W -f='${Status}' tornavel-overlay 2>/dev/null | grep -q ' installed'; then
    skip "tornavel-overlay is installed on this machine; leaving it alone"
fi
[[ ! -e $resource_dir ]] || skip "$resource_dir exists already; leaving it alone"
[[ -x $build_dir/shell/tornavel-overlay ]] || fail "build tornavel-overlay first"

work=$(mktemp -d)
installed=0
xvfb_pid=""
shell_pgid=""
cleanup() {
    [[ -n $shell_pgid ]] && kill -KILL -- "-$shell_pgid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$standin"
    rmdir "$resource_dir/backend" 2>/dev/null || true
    if ((installed)); then dpkg -r tornavel-overlay >"$work/remove.log" 2>&1 || cat "$work/remove.log" >&2; fi
    rm -rf "$work"
}
trap cleanup EXIT

# --- the package ---------------------------------------------------------------------------
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(echo "$work"/packages/tornavel-overlay_*.deb)
[[ -f $deb ]] || fail "no package in $work/packages"

[[ $(dpkg-deb -f "$deb" Package) == tornavel-overlay ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == 0.5.4 ]] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libwebkit2gtk-4.1* && $depends == *libgtk-3* ]] || fail "dependencies: '$depends'"
# Updates of the root-owned /usr/bin/tornavel-overlay go through pkexec.
[[ ", $depends," == *", pkexec,"* || ", $depends," == *", pkexec "* ]] || fail "no dependency on pkexec: '$depends'"

# This machine need not have pkexec (it brings polkitd); the libraries are here, since the shell was built.
dpkg_options=()
dpkg-query -W -f='${Status}' pkexec 2>/dev/null | grep -q ' installed' || dpkg_options=(--force-depends)
dpkg -i "${dpkg_options[@]}" "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i"; }
installed=1

# --- what it installed ---------------------------------------------------------------------
[[ -x /usr/bin/tornavel-overlay && -f /usr/bin/tornavel-overlay ]] || fail "/usr/bin/tornavel-overlay"
[[ -d $resource_dir ]] || fail "resource directory"
desktop="/usr/share/applications/Tornavel Zarn.desktop"
[[ -f $desktop ]] || fail "desktop entry"
for line in "Name=Tornavel Zarn" "Exec=tornavel-overlay" "Icon=tornavel-overlay" "Type=Application" \
            "Categories=Utility;"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks '$line'"
done
for size in 32 128 256; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/tornavel-overlay.png
    [[ -f $icon ]] || fail "$icon"
    # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
    read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $width == "$size" && $height == "$size" ]] || fail "$icon is ${width}x${height}"
done

# --- the installed shell finds its packaged backend ----------------------------------------
mkdir -p "$resource_dir/backend" "$work/home" "$work/runtime"
cat >"$standin" <<EOF
#!/bin/sh
{
    echo "cwd=\$(pwd -P)"
    echo "TORNAVEL_RESOURCE_DIR=\${TORNAVEL_RESOURCE_DIR-<unset>}"
    echo "TORNAVEL_SERVER_PORT=\${TORNAVEL_SERVER_PORT-<unset>}"
    echo "TORNAVEL_PARENT_PID=\${TORNAVEL_PARENT_PID-<unset>}"
} >"$work/backend.tmp"
mv "$work/backend.tmp" "$work/backend-ran"
EOF
chmod 0755 "$standin"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"

cd "$work"
setsid env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" DISPLAY=":$(cat "$work/display")" \
    NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 TORNAVEL_OVERLAY_PORT="$port" \
    TORNAVEL_RUNTIME_DIR="$work/runtime" \
    dbus-run-session -- /usr/bin/tornavel-overlay >"$work/shell.out" 2>"$work/shell.err" &
shell_pgid=$!

for _ in $(seq 300); do [[ -f $work/backend-ran ]] && break; sleep 0.1; done
if [[ ! -f $work/backend-ran ]]; then
    echo "--- shell stderr" >&2; cat "$work/shell.err" >&2
    fail "the installed shell did not start $standin"
fi
report=$(cat "$work/backend-ran")
echo "$report"
grep -qxF "cwd=$resource_dir/backend" <<<"$report" || fail "backend working directory"
grep -qxF "TORNAVEL_RESOURCE_DIR=$resource_dir/weights" <<<"$report" || fail "TORNAVEL_RESOURCE_DIR"
grep -qxF "TORNAVEL_SERVER_PORT=$port" <<<"$report" || fail "TORNAVEL_SERVER_PORT"
grep -qE '^TORNAVEL_PARENT_PID=[0-9]+$' <<<"$report" || fail "TORNAVEL_PARENT_PID"

kill -KILL -- "-$shell_pgid" 2>/dev/null || true
wait "$shell_pgid" 2>/dev/null || true
shell_pgid=""

# --- and it goes away again ----------------------------------------------------------------
rm -f "$standin"
rmdir "$resource_dir/backend"
dpkg -r tornavel-overlay >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r"; }
installed=0
[[ ! -e /usr/bin/tornavel-overlay ]] || fail "/usr/bin/tornavel-overlay left behind"
[[ ! -e $resource_dir ]] || fail "$resource_dir left behind"
[[ ! -e $desktop ]] || fail "desktop entry left behind"
echo "package installed, checked and removed"
