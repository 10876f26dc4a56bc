#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing when all are present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git clang clang-format
  libsqlite3-dev zlib1g-dev libboost1.81-dev nlohmann-json3-dev
  libzip-dev libxxhash-dev libcurl4-openssl-dev libspdlog-dev libfmt-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pngcheck python3 curl libclang-rt-14-dev zip unzip
  libwebkit2gtk-4.1-dev xvfb xauth
  nodejs chromium
)
if [ "${1:-}" = "--extra" ]; then
  PKGS+=(wrk)
fi
# The Windows targets only: the cross compiler, zlib for it, GoogleTest's sources, Wine to run the
# tests and NSIS for the installer.
if [ "${1:-}" = "--windows" ]; then
  PKGS+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 nsis)
fi
# The data generators in tools/ only: the Unicode Character Database.
if [ "${1:-}" = "--generate" ]; then
  PKGS+=(unicode-data)
fi
# The web interface's tests: playwright-core and axe-core exactly as package-lock.json pins them,
# installed again whenever the lock file is newer than the installed tree.
npm_deps() {
  cd "$(dirname "$0")/.."
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
}
# Debian's nodejs comes without npm; a nodejs that bundles npm needs no extra package.
command -v npm >/dev/null 2>&1 || PKGS+=(npm)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then npm_deps; exit 0; fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
npm_deps
