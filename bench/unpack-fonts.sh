#!/usr/bin/env bash
# Unpacks a Debian font package into a folder of its own, without installing
# it, for the benchmark's second font folder; prints the folder's fonts path.
#   bench/unpack-fonts.sh [PACKAGE [FOLDER]]   (fonts-noto-core, build/bench/PACKAGE)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
package=${1:-fonts-noto-core}
folder=${2:-$(dirname "$here")/build/bench/$package}

if [[ ! -d "$folder/usr/share/fonts" ]]; then
    mkdir -p "$folder"
    download=$(mktemp -d "${TMPDIR:-/tmp}/knopka-fonts.XXXXXX")
    chmod 755 "$download"  # apt fetches as its own user
    trap 'rm -rf "$download"' EXIT
    (cd "$download" && apt-get download "$package" >&2)
    dpkg-deb -x "$download"/*.deb "$folder"
fi
echo "$folder/usr/share/fonts"
