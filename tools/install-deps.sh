#!/usr/bin/env bash
# Installs the Debian packages that building needs (with "check", "test",
# "bench", "package", "fuzz" or "stress", also what the unit and backend tests,
# all the tests, the benchmark, the Debian package, the fuzz targets or the close
# stress need),
# when they are missing. Says what it installs; installs nothing that is there.
set -euo pipefail

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Some names carry a version that differs between Debian releases (libweston's
# soname, clang's and clang-tidy's major version): they are read from the
# release's own package lists, which a fresh system has yet to fetch.
[[ -n $(apt-cache pkgnames libc6 2>/dev/null) ]] || "${sudo[@]}" apt-get update
newest() {  # the highest-numbered package whose whole name matches the pattern
    apt-cache pkgnames | grep -E "^$1\$" | sort -V | tail -n1
}
offered() {  # the package, where the release has it
    apt-cache show "$1" >/dev/null 2>&1 && echo "$1" || true
}
libweston_dev=$(newest 'libweston-[0-9]+-dev')
clang_major=$(newest 'clang-[0-9]+')
clang_major=${clang_major#clang-}

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-private-dev libxcb1-dev
                libjpeg62-turbo-dev zlib1g-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
                libwayland-dev qt6-wayland)
# The unit and backend tests (make check): the font tests measure the URW faces
# too and build a face of their own with python3-fonttools.
check_packages=(googletest libgtest-dev python3 fonts-urw-base35 python3-fonttools)
# The static checks the tests run: clang-tidy of the release's newest clang,
# as the fuzz targets take it, and pyflakes.
lint_packages=("clang-tidy-$clang_major" pyflakes3)
test_packages=("${check_packages[@]}" "${lint_packages[@]}"
               xvfb xauth openbox metacity xdotool x11-utils
               x11-xserver-utils imagemagick libjpeg-turbo-progs gcc weston
               "$libweston_dev"
               dbus-daemon at-spi2-core python3-pyatspi valgrind
               # Generates the Arabic locale the frame's right-to-left test runs in.
               locales
               # Window managers of the desktops users run, for the desktop tests.
               mutter kwin-x11 xfwm4 xfconf wmctrl
               # Plasma 6's global shortcuts (Alt+F4), a service of their own there.
               $(offered kglobalacceld)
               # KDE Plasma's compositor with its Breeze frame, OpenGL for its screenshots
               # (KWin 5; KWin 6 shows its output nested in sway, seen with grim), its
               # D-Bus APIs through GLib, and sway as another user (setpriv), for the
               # desktop tests.
               kwin-wayland kwin-style-breeze libgl1-mesa-dri plasma-wayland-protocols
               libxkbcommon-dev
               python3-gi sway grim util-linux
               # Each thread's backtrace from the core of a program that crashed.
               gdb)

# GNOME on Wayland: mutter alone and gnome-shell, headless; input through
# their RemoteDesktop D-Bus API, screenshots of mutter through ScreenCast and
# a PipeWire of the test's own (WirePlumber links the stream), read by
# gst-launch; a GTK window that takes the size requests the program refuses.
gnome_packages=(mutter gnome-shell pipewire pipewire-bin wireplumber gstreamer1.0-pipewire
                gstreamer1.0-tools gstreamer1.0-plugins-base python3-gi gir1.2-gtk-3.0)

# Building the .deb and judging it as Debian's own tools do.
# appstream-glib's validator is gone from Debian testing; the package test
# then says it was not run.
package_packages=(dpkg-dev file gzip binutils lintian desktop-file-utils appstream
                  $(offered appstream-util) man-db)

bench_packages=(libbenchmark-dev libx11-dev libxtst-dev libxdamage-dev libxfixes-dev xvfb
                openbox x11-utils python3 fontconfig weston "$libweston_dev")

# libFuzzer comes with clang's runtime libraries: the release's newest clang
# (Debian 12's default clang 14 has no std::source_location).
fuzz_packages=("clang-$clang_major" "libclang-rt-$clang_major-dev")

wanted=("${build_packages[@]}")
case "${1:-}" in
    check) wanted+=("${check_packages[@]}") ;;
    test) wanted+=("${test_packages[@]}" "${gnome_packages[@]}" "${package_packages[@]}") ;;
    package) wanted+=("${package_packages[@]}") ;;
    # The close stress runs on the desktop tests' drivers; gdb, with the tests,
    # gives the backtrace of each program a signal ended.
    stress) wanted+=("${test_packages[@]}" "${gnome_packages[@]}") ;;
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
# One installer at a time: two builds started together must not race for
# dpkg's lock.
"${sudo[@]}" flock /var/lock/svoya-knopka-install-deps.lock sh -c \
    'apt-get update && apt-get install -y --no-install-recommends "$@"' sh "${missing[@]}"
