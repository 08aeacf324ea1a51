#!/usr/bin/env bash
# Installs what the build, the program and the tests need on a Debian machine.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libgtk2.0-dev libftdi1-dev
          libgtest-dev libbenchmark-dev nlohmann-json3-dev xvfb xauth sigrok-cli
          desktop-file-utils udev man-db groff-base
          clang libclang-rt-14-dev
          bash-completion dpkg-dev fakeroot lintian file)

missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
