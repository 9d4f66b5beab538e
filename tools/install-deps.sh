#!/usr/bin/env bash
# Installs the Debian packages that building needs (with "test", "bench",
# "package" or "fuzz", also what the tests, the benchmark, the Debian package or
# the fuzz targets need),
# when they are missing. Says what it installs; installs nothing that is there.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-private-dev libxcb1-dev
                libjpeg62-turbo-dev zlib1g-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
                libwayland-dev qt6-wayland)
test_packages=(googletest libgtest-dev python3 xvfb xauth openbox metacity xdotool x11-utils
               x11-xserver-utils imagemagick libjpeg-turbo-progs fonts-urw-base35 gcc weston
               libweston-10-dev
               dbus-daemon at-spi2-core python3-pyatspi valgrind
               # Generates the Arabic locale the frame's right-to-left test runs in.
               locales
               # Window managers of the desktops users run, for the desktop tests.
               mutter kwin-x11 xfwm4 xfconf wmctrl
               # KDE Plasma's compositor with its Breeze frame, OpenGL for its screenshots,
               # its D-Bus APIs through GLib, and sway as another user (setpriv), for the
               # desktop tests.
               kwin-wayland kwin-style-breeze libgl1-mesa-dri plasma-wayland-protocols
               libxkbcommon-dev
               python3-gi sway grim util-linux
               # Builds the font with embedded bitmaps for the font tests.
               python3-fonttools)

# Building the .deb and judging it as Debian's own tools do.
package_packages=(dpkg-dev file gzip binutils lintian desktop-file-utils appstream
                  appstream-util man-db)

bench_packages=(libbenchmark-dev libx11-dev libxtst-dev libxdamage-dev libxfixes-dev xvfb
                openbox x11-utils python3 fontconfig weston libweston-10-dev)

# libFuzzer comes with clang's runtime libraries. clang 16, as clang 14 has
# no std::source_location.
fuzz_packages=(clang-16 libclang-rt-16-dev)

wanted=("${build_packages[@]}")
case "${1:-}" in
    test) wanted+=("${test_packages[@]}" "${package_packages[@]}") ;;
    package) wanted+=("${package_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    fuzz) wanted+=("${fuzz_packages[@]}") ;;
esac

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
# One installer at a time: two builds started together must not race for
# dpkg's lock.
"${sudo[@]}" flock /var/lock/svoya-knopka-install-deps.lock sh -c \
    'apt-get update && apt-get install -y --no-install-recommends "$@"' sh "${missing[@]}"
