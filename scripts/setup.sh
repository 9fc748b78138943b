#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12; quick when all is present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  g++ cmake ninja-build pkg-config libgtest-dev libbenchmark-dev nlohmann-json3-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libicu-dev
  libsodium-dev libbrotli-dev libfmt-dev dpkg-dev file
  # run
  libunity9 libayatana-appindicator3-1 python3 python3-venv ca-certificates glib-networking
  # test
  xvfb xauth xdotool x11-utils dbus dbus-x11 python3-dbus minisign openssl
  # a GUI case still running near its timeout prints its threads
  gdb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The development backend runs from the project root's own interpreter.
if [ ! -x "$root/.venv/bin/python" ]; then
  /usr/bin/python3 -m venv "$root/.venv"
fi
