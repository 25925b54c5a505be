#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and benchmark.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang clang-format pkg-config
  liblua5.4-dev
  nlohmann-json3-dev libsimdjson-dev
  libpugixml-dev libpcre2-dev
  libcurl4-openssl-dev libssl-dev openssl
  libspdlog-dev libfmt-dev
  libglm-dev libstb-dev
  libsqlite3-dev
  librecast-dev libkissfft-dev
  libcli11-dev libcpp-httplib-dev nginx vorbis-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri libepoxy-dev libsdl2-dev
  libfreetype-dev fonts-dejavu-core fonts-wqy-microhei libtinygltf-dev xvfb
)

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

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
