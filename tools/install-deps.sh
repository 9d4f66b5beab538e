#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing) needs,
# when they are missing. Says what it installs; installs nothing that is there.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libjpeg62-turbo-dev
                fonts-dejavu-core)
test_packages=(googletest libgtest-dev python3 xvfb xauth openbox metacity xdotool x11-utils
               x11-xserver-utils imagemagick libjpeg-turbo-progs)

wanted=("${build_packages[@]}")
[[ "${1:-}" == test ]] && wanted+=("${test_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
