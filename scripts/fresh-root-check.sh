#!/usr/bin/env bash
# Runs the README's two commands (scripts/setup-and-run.sh, then
# scripts/test.sh) on a freshly made minimal Debian 12 system, as a new user
# on a clean machine would: an install step that a used machine hides (a
# package that happens to be there already) shows up as a failure here. Run
# it whenever the dependencies in scripts/deps.sh change. Not part of CI.
#
#   scripts/fresh-root-check.sh [--keep] [--mirror URL]
#
# Needs root and the Debian package mirror (default http://deb.debian.org/debian).
# The root is made with debootstrap --variant=minbase under build/ and
# entered with chroot; the source tree (tracked and untracked files, without
# ignored ones such as build/) is copied into it, so the check never writes to
# the working tree. /proc, /sys and /dev are mounted for the run and unmounted
# again on exit, also on failure or interruption; the root is then deleted
# unless --keep is given. QV_FUZZ_SECONDS and CMAKE_BUILD_PARALLEL_LEVEL are
# passed into the root when set.
#
# Exits 0 when both commands passed inside the root, non-zero otherwise.
set -euo pipefail

usage() {
  echo "usage: scripts/fresh-root-check.sh [--keep] [--mirror URL]"
}

keep=0
mirror="http://deb.debian.org/debian"
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1 ;;
    --mirror)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      mirror="$2"
      shift
      ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root-check: needs root (debootstrap, mount and chroot)" >&2
  exit 2
fi

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
cd "$source_dir"

if ! command -v debootstrap >/dev/null; then
  echo "=== installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

mkdir -p build
root="$(mktemp -d "$source_dir/build/fresh-root.XXXXXX")"

# Mount points of the root, deepest first.
mounts_under_root() {
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts |
    sort -r
}

cleanup() {
  local status=$?
  set +e
  # Programs still running inside the root (an interrupted build or test)
  # would keep its mounts busy.
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  for point in $(mounts_under_root); do
    umount "$point" 2>/dev/null || umount -l "$point"
  done
  if [ -n "$(mounts_under_root)" ]; then
    echo "fresh-root-check: could not unmount everything under $root; left it in place" >&2
    status=1
  elif [ $keep -eq 1 ]; then
    echo "fresh-root-check: the root is kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "=== debootstrap: Debian 12 (bookworm), minbase, into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -20 "$root.debootstrap.log" >&2
  exit 1
}
mv "$root.debootstrap.log" "$root/debootstrap.log"

echo "=== copying the source tree into the root"
mkdir -p "$root/root/qv"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Files deleted in the working tree but not yet in git are left out.
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --ignore-failed-read -T - -cf - 2>/dev/null |
    tar -C "$root/root/qv" -xf -
else
  tar -C "$source_dir" --exclude=./build -cf - . | tar -C "$root/root/qv" -xf -
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
             LANG=C.UTF-8 TERM=dumb)
for name in QV_FUZZ_SECONDS CMAKE_BUILD_PARALLEL_LEVEL; do
  if [ -n "${!name:-}" ]; then environment+=("$name=${!name}"); fi
done

# Runs the command inside the root. In the background with a wait, so that
# a signal to this script is handled at once: the cleanup then ends what
# still runs inside.
inside() {
  echo "=== inside the root: $1"
  chroot "$root" /usr/bin/env -i "${environment[@]}" /bin/bash -c "cd /root/qv && $1" &
  wait $!
}
inside scripts/setup-and-run.sh
inside scripts/test.sh
echo "=== fresh-root-check: both commands passed on a fresh Debian 12 root"
