#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and benchmark.
# Safe to run again: packages already present are left as they are.
# --web also installs what the web page's build and tests need (and a deb-src entry for the
# sources its libraries are built from); the desktop build needs none of it.
set -euo pipefail

web=0
for arg in "$@"; do
  case "$arg" in
    --web) web=1 ;;
    *) echo "bootstrap: unknown option $arg (known: --web)" >&2; exit 2 ;;
  esac
done

packages=(
  # tools
  build-essential cmake ninja-build clang clang-format clang-tidy pkg-config
  # libraries the build links (cmake/CorvaneDeps.cmake), in the same order
  libfmt-dev libglm-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libsimdjson-dev libpugixml-dev libcli11-dev
  liblua5.4-dev libstb-dev libcpp-httplib-dev
  libkissfft-dev libpcre2-dev libepoxy-dev libsdl2-dev libfreetype-dev
  libharfbuzz-dev libfribidi-dev libunibreak-dev libtinygltf-dev
  libbullet-dev libbox2d-dev librecast-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # what the renderer needs at run time: headless EGL on Mesa, fonts; a display server for tests
  libegl-dev libegl-mesa0 libgl1-mesa-dri fonts-dejavu-core fonts-wqy-microhei xvfb
  # programs the tests run: a second static file server, Ogg encoding
  nginx vorbis-tools x11-utils
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ "$web" -eq 1 ]; then
  # The web build's packages: a list of its own (one a line, # comments).
  while read -r line; do
    line="${line%%#*}"
    for p in $line; do packages+=("$p"); done
  done <"$(dirname "$0")/web/packages.txt"

  # Source packages for the web build's libraries (scripts/web/build_deps.sh): a deb-src entry
  # for every deb entry of the system's Debian sources, written once.
  src_list=/etc/apt/sources.list.d/corvane-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ] && [ ! -f "$src_list" ]; then
    echo "bootstrap: adding $src_list"
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$src_list" >/dev/null
    $sudo apt-get update -q
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
