#!/usr/bin/env bash
# Sets everything up, builds, and runs every test on a private X display and session bus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TORNAVEL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

source "$root/scripts/xvfb.sh"
start_private_xvfb

# Tests never touch the user's own folders.
scratch=$(mktemp -d)
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
       XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Without a private session bus GTK and WebKit autolaunch daemons that outlive the run.
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 GTK_IM_MODULE=none GSETTINGS_BACKEND=memory

dbus-run-session -- ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"
