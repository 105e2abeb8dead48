#!/usr/bin/env bash
# Installs every system and npm package that building, running and testing Quillpost needs.
# Idempotent: when everything is present it changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  sqlite3 libsqlite3-dev
  libcurl4-openssl-dev libssl-dev
  libxml2-dev nlohmann-json3-dev libgumbo-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libjavascriptcoregtk-4.1-dev
  libidn2-dev libpcre2-dev
  xvfb xauth webkit2gtk-driver dbus-x11 fonts-dejavu-core
  libcpp-httplib-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
)
# Real X input, screen captures and the clipboard for the end-to-end tests that drive the window
# without WebDriver.
APT_PACKAGES+=(xdotool x11-utils x11-apps xclip)
# The installable bundle (scripts/check-bundle.sh): the Debian package with its dependencies from
# the shared libraries, the validators of the desktop entry and the metainfo, readers of the ICO and
# ICNS icons, and lintian for the package (xdotool, above, looks for the installed program's window).
APT_PACKAGES+=(
  dpkg-dev file desktop-file-utils appstream icoutils icnsutils lintian
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One query for the whole list: a query per package made every `make run` seconds slower.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "ii" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
# Node: keep whatever node/npm the machine has (it may come from another source than Debian).
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages (the page, the end-to-end harness, the article extractor's script), each installed
# only when its lock file changed since the last install.
for dir in ui tests/e2e tools/readability; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.install-stamp"
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      (cd "$dir" && npm ci --no-audit --no-fund)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
