#!/usr/bin/env bash
# make install / make uninstall. `install BUILD PREFIX [DESTDIR]` installs the build under PREFIX
# (below DESTDIR when given) and keeps two lists in BUILD: the files it installed and the folders
# it had to create. `uninstall BUILD` removes those files, then each of those folders that is left
# empty; a folder that was there before the install is never on the list, so it stays.
# CMake's own install_manifest.txt is no such list: `make package` rewrites it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/install.sh install BUILD PREFIX [DESTDIR] | uninstall BUILD" >&2
  exit 64
}
[ $# -ge 2 ] || usage
action=$1 build=$2
files="$build/installed-files.txt" dirs="$build/installed-dirs.txt"

case "$action" in
install)
  [ $# -ge 3 ] || usage
  prefix=$3 destdir=${4:-}
  # Which files the install writes is known only from an install: a first one into a scratch
  # folder tells, before the real one, which folders are still missing.
  stage="$(cd "$build" && pwd)/install-stage"
  rm -rf "$stage"
  DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
  rm -rf "$stage"
  declare -A missing=()
  while IFS= read -r path || [ -n "$path" ]; do
    dir=$(dirname "$destdir$path")
    while [ "$dir" != / ] && [ "$dir" != . ] && [ ! -e "$dir" ]; do
      missing[$dir]=1
      dir=$(dirname "$dir")
    done
  done <"$build/install_manifest.txt"
  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" --strip
  while IFS= read -r path || [ -n "$path" ]; do printf '%s%s\n' "$destdir" "$path"; done <"$build/install_manifest.txt" >"$files"
  # An earlier install's folders stay on the list: this one found them already there.
  {
    if [ -f "$dirs" ]; then cat "$dirs"; fi
    for dir in "${!missing[@]}"; do printf '%s\n' "$dir"; done
  } | LC_ALL=C sort -u -r >"$dirs.new"
  mv "$dirs.new" "$dirs"
  ;;
uninstall)
  if [ ! -f "$files" ]; then
    echo "uninstall: nothing installed from $build"
    exit 1
  fi
  xargs -r -d '\n' rm -f -- <"$files"
  # Deepest first (the list is sorted in reverse), so a parent is tried after its children.
  if [ -f "$dirs" ]; then
    while IFS= read -r dir; do rmdir -- "$dir" 2>/dev/null || true; done <"$dirs"
  fi
  rm -f "$files" "$dirs"
  ;;
*) usage ;;
esac
