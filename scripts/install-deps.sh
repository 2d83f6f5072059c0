#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only those that are missing.
# Arguments name further packages a script needs beyond those (the screenshots' X display).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libgl-dev
  libcrypto++-dev zlib1g-dev libbz2-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  clang libclang-rt-14-dev
  libcsv-dev libxlsxwriter-dev unzip
  xvfb xauth openbox x11-utils xdotool wmctrl qt6-qpa-plugins
  fonts-dejavu-core qt6-translations-l10n libqt6svg6 libxcb1-dev
  desktop-file-utils appstream
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
