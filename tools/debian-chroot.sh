#!/usr/bin/env bash
# Runs a command in a fresh minimal Debian of another release, as a new user
# of that release would have it: debootstrap makes the system the first time
# (from the mirror this machine's apt uses), the checkout is copied in
# without its build folder, and the command runs in that copy as root.
#
#   tools/debian-chroot.sh SUITE DIR [COMMAND...]   (default: make test)
#
# SUITE is a release name (trixie, forky, ...); DIR the chroot's folder. The
# copy lives at /root/svoya-knopka inside it; its build/ is kept between runs.
# Everything mounted is unmounted again, also when the command fails.
set -euo pipefail

suite=${1:?usage: tools/debian-chroot.sh SUITE DIR [COMMAND...]}
root=${2:?usage: tools/debian-chroot.sh SUITE DIR [COMMAND...]}
shift 2
[[ $# -gt 0 ]] || set -- make test
checkout=$(cd "$(dirname "$0")/.." && pwd)

# The mirror apt on this machine is set up with (deb822 or one-line sources).
host_mirror() {
    local uri
    uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' |
          grep -v security | head -n1 || true)
    [[ -n $uri ]] || uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' |
                           grep -v security | head -n1 || true)
    [[ -n $uri ]] || { echo "debian-chroot: no Debian mirror in apt's sources" >&2; exit 1; }
    echo "$uri"
}

if [[ ! -x $root/usr/bin/apt-get ]]; then
    command -v debootstrap >/dev/null || {
        apt-get update && apt-get install -y --no-install-recommends debootstrap; }
    script=()
    # An older debootstrap knows the release under development as sid only.
    [[ -e /usr/share/debootstrap/scripts/$suite ]] || script=(/usr/share/debootstrap/scripts/sid)
    debootstrap --variant=minbase "$suite" "$root" "$(host_mirror)" "${script[@]}"
fi
# The mirror's copy of the release under development may carry a Release
# file whose validity has run out.
echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/80-valid-until"

mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" || true; done
}
trap cleanup EXIT
mount_in() {  # mount_in TARGET MOUNT-ARGS...
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys --rbind /sys
mount_in /dev --rbind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /run -t tmpfs tmpfs
# A desktop machine has logind's folders; WirePlumber gives up its PipeWire
# connection when its logind monitor finds none.
mkdir -p "$root/run/lock" "$root/run/systemd/seats" "$root/run/systemd/sessions" "$root/run/systemd/users"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

copy=$root/root/svoya-knopka
mkdir -p "$copy"
find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
tar -C "$checkout" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -

status=0
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive ${CI:+CI=$CI} \
    sh -c 'cd /root/svoya-knopka && apt-get update -qq && apt-get install -y -qq --no-install-recommends make sudo >/dev/null && exec "$@"' \
    sh "$@" || status=$?
exit "$status"
