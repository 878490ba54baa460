#!/usr/bin/env bash
# Installs, with apt, every package the build, the tests and the demo need.
# Does nothing when all of them are already there.
#
#   scripts/deps.sh
set -euo pipefail

case "${1:-}" in
  "") ;;
  -h|--help) echo "usage: scripts/deps.sh"; exit 0 ;;
  *) echo "unknown argument: $1" >&2; echo "usage: scripts/deps.sh" >&2; exit 2 ;;
esac

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev llvm pkg-config
  xdg-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl openjdk-17-jdk-headless junit4
  libxml2-utils
  libjack-jackd2-dev jackd2
  libx11-dev libxtst-dev libxi-dev xvfb x11-apps
  libpng-dev libjpeg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
