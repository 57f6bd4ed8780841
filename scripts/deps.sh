#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this
# machine lacks. Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  crudini python3
  libfreetype-dev libfontconfig-dev fonts-liberation libpng-dev
  libcairo2-dev libwmf-bin fonts-urw-base35 lrzsz
  libjpeg62-turbo-dev libjpeg-turbo-progs ncompress netpbm wamerican
  libtiff-dev libgif-dev imagemagick
  libssl-dev socat tmux
  mscompress binutils-mingw-w64-i686 python3-pefile
  libxcb1-dev libxcb-shm0-dev libxcb-xkb-dev libxcb-xfixes0-dev libxkbcommon-dev libxkbcommon-x11-dev
  xvfb xdotool x11-utils xclip imagemagick x11-apps
  xfonts-base xfonts-75dpi
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
