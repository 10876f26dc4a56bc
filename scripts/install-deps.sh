#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing when all are present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git clang
  libsqlite3-dev zlib1g-dev libcpp-httplib-dev libssl-dev libbrotli-dev nlohmann-json3-dev
  libzip-dev libcurl4-openssl-dev libspdlog-dev libfmt-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pngcheck python3 curl libclang-rt-14-dev
)
if [ "${1:-}" = "--extra" ]; then
  PKGS+=(wrk)
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
