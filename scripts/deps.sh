#!/usr/bin/env bash
# Installs the Debian packages pagerid needs, only those that are missing.
#   scripts/deps.sh run    what building and running needs
#   scripts/deps.sh test   that plus what the whole test suite needs
set -euo pipefail

run_pkgs=(g++ cmake make pkg-config libsdl2-dev libpng-dev unifont libc6-dev libftdi1-dev)
test_pkgs=(googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool imagemagick
           clang libclang-rt-14-dev libx11-dev desktop-file-utils groff-base man-db dpkg-dev
           lintian umockdev libumockdev-dev bash-completion locales python3)

want=("${run_pkgs[@]}")
if [ "${1:-run}" = test ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q </dev/null
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
