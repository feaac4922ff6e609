#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsdl2-dev libadplug-dev libfluidsynth-dev timgm6mb-soundfont
      libpng-dev libstb-dev libgif-dev zlib1g-dev console-data
      xvfb xauth libx11-dev libxtst-dev samba-common-bin ccache ninja-build)
# `install-deps.sh fuzz`: also clang and its libFuzzer runtime, for make fuzz.
if [ "${1:-}" = fuzz ]; then pkgs+=(clang libclang-rt-dev); fi
# `install-deps.sh test`: also Samba's name server and iproute2, which one
# network test runs as the other end in a namespace of its own, and stress-ng,
# which keeps every core busy for make stress-test. Only the tests want them,
# so `make run` never puts a file server on a user's machine.
if [ "${1:-}" = test ]; then pkgs+=(samba iproute2 stress-ng); fi
if ! command -v dpkg-query >/dev/null; then
  echo "install-deps: not a Debian system; install these by hand: ${pkgs[*]}" >&2
  exit 0
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these packages are missing and there is no sudo: ${missing[*]}" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Installing a package must not start its daemons (Samba's servers): the tests
# start nmbd themselves where they need it. A policy of the machine's own is
# left as it is.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  "${SUDO[@]}" sh -c 'printf "#!/bin/sh\nexit 101\n" > /usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d'
  trap '"${SUDO[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
