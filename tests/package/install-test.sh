#!/usr/bin/env bash
# Builds the package from the build tree, installs it with apt-get in a private copy of this machine's
# root (an overlay over /, in a mount namespace of its own, so the machine itself never changes),
# checks what a user and the hosts see, removes it and checks that nothing is left behind.
#   install-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi

work=$(mktemp -d /var/tmp/orvalline-package-test.XXXXXX)
trap 'umount -R "$work/root" 2> /dev/null || true; rm -rf "$work"' EXIT
"$source_dir/tools/package.sh" --build-dir "$build_dir" --out-dir "$work/out"
deb=$(ls "$work"/out/orvalline_*_amd64.deb)

# Everything below runs in the copy: a new mount namespace, an overlay whose upper layer takes every
# change, the machine's /dev and a fresh /proc and /tmp, then a chroot.
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
unshare --mount --pid --fork -- /bin/bash -euo pipefail -c '
  work=$1 deb=$2
  mount --make-rprivate /
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
  mount --rbind /dev "$work/root/dev"
  mount -t proc proc "$work/root/proc"
  mount -t tmpfs tmpfs "$work/root/tmp"
  cp "$deb" "$work/root/tmp/"
  exec chroot "$work/root" /bin/bash -euo pipefail -s "/tmp/$(basename "$deb")"
' bash "$work" "$deb" < "$source_dir/tests/package/in-root.sh"

# Whatever installing and removing changed is in the overlay's upper layer. Leaving out what dpkg
# and apt keep about their own work, and folders that were there before, it must be empty: no file
# left behind, and none of the machine's files removed (a removal shows as a whiteout there).
left=$(cd "$work/upper" && find . -mindepth 1 -regextype posix-extended \
  -regex '\./(var/lib/(dpkg|apt)|var/log|var/cache|etc/ld\.so\.cache)(/.*)?' -prune -o -print |
  while read -r path; do
    [ -d "$path" ] && [ ! -L "$path" ] && [ -d "/${path#./}" ] && continue
    echo "/${path#./}"
  done)
if [ -n "$left" ]; then
  echo "FAILED: left behind after apt-get remove:"
  echo "$left"
  exit 1
fi
echo "apt-get remove: nothing left behind"
