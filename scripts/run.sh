#!/usr/bin/env bash
# Sets everything up, builds, and runs the shell with the development backend.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  source "$root/scripts/xvfb.sh"
  start_private_xvfb
  echo "run: no DISPLAY; running on a private Xvfb at $DISPLAY"
fi
"${TORNAVEL_BUILD_DIR:-$root/build}/shell/tornavel-overlay"
