#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and benchmark.
# Idempotent: when everything is present it only runs dpkg-query and exits.
set -euo pipefail

packages=(
  # toolchain
  clang-16 lld-16 libclang-rt-16-dev cmake ninja-build ccache git pkg-config
  # Qt and coroutines
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev qtkeychain-qt6-dev
  # thumbnails of WebP and TIFF pictures (JPEG, PNG, GIF and BMP come with qt6-base)
  qt6-image-formats-plugins
  # relay protocol
  libgrpc++-dev libabsl-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  # cryptography
  libssl-dev libsodium-dev libargon2-dev
  # JSON with key order kept (map forms, lock files)
  nlohmann-json3-dev
  # box file checksums (CRC-32 with carry-less multiplication)
  libdeflate-dev
  # splash video
  libmpv-dev
  # fonts for colour emoji in text views, and the fixed-pitch and fallback faces the UI tests admit
  fonts-noto-color-emoji fonts-open-sans fonts-dejavu-core
  # deriving the app's emoji font (smaller strikes) from Noto's at build time
  python3-fonttools python3-pil
  # the Material Icons glyph font of the rows' icons, and Unicode's emoji properties
  fonts-material-design-icons-iconfont libicu-dev
  # Unicode's emoji test file, from which the build makes the reaction picker's catalogue
  unicode-data
  # a display for the window tests (the offscreen and xcb platforms come with qt6-base)
  xvfb xauth
  # driving the real program on a virtual display by hand (two windows exchanging messages)
  xdotool imagemagick
  # reading the clipboard of the program on a virtual display (a shared invite link)
  xclip
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libleveldb-dev liblmdb-dev libsqlite3-dev
  # secret service for keyring tests on headless machines
  dbus dbus-x11 gnome-keyring
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
