#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need and the image may
# lack: the option parser and JSON library of the companion tools, and the
# SVG renderer the picture test opens its output with. Does nothing when all
# are present; needs root (or sudo) otherwise.
set -euo pipefail

packages=(libcli11-dev nlohmann-json3-dev librsvg2-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
