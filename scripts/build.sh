#!/usr/bin/env bash
# Configures and builds into build/ (or $TORNAVEL_BUILD_DIR) with warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TORNAVEL_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DTORNAVEL_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
