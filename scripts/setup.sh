#!/usr/bin/env bash
# Installs the Debian packages that building and testing V3SPERA need, when missing.
set -euo pipefail
packages=(cmake ninja-build ccache g++ clang libclang-rt-14-dev lld pkg-config
  juce-modules-source duktape-dev picojson-dev nlohmann-json3-dev libfmt-dev
  libxsimd-dev zlib1g-dev libexpat1-dev libzip-dev libcurl4-gnutls-dev libflac-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fontconfig xvfb xauth xdotool libx11-dev patch)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
