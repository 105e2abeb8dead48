#!/usr/bin/env bash
# make install / make uninstall. `install BUILD PREFIX [DESTDIR]` installs the build under PREFIX
# (below DESTDIR when given) and keeps two lists in PREFIX/share/quillpost: the files it installed
# and the folders it had to create. `uninstall PREFIX [DESTDIR]` removes those files, then each of
# those folders that is left empty; a folder that was there before the install is never on the
# list, so it stays.
# Nothing is written into the build tree (root installs a tree that is a user's): the folders'
# install scripts run through BUILD/install_folders.cmake, which writes CMake's own list of the
# installed files to a scratch folder instead of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/install.sh install BUILD PREFIX [DESTDIR] | uninstall PREFIX [DESTDIR]" >&2
  exit 64
}
[ $# -ge 2 ] || usage
action=$1
case "$action" in
install)
  [ $# -ge 3 ] || usage
  build=$2 prefix=$3 destdir=${4:-}
  lists="$destdir$prefix/share/quillpost"
  files="$lists/installed-files.txt" dirs="$lists/installed-dirs.txt"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # run DESTDIR MANIFEST [ARG...]: the install scripts of the build, the list of what they
  # installed to MANIFEST.
  run() {
    local root=$1 manifest=$2
    shift 2
    DESTDIR="$root" cmake -DCMAKE_INSTALL_PREFIX="$prefix" -DQUILLPOST_INSTALL_MANIFEST="$manifest" "$@" \
      -P "$build/install_folders.cmake"
  }
  # install_folders.cmake runs the subfolders' rules only: a rule in the top CMakeLists.txt would be
  # left out without a word.
  if grep -q 'file(INSTALL' "$build/cmake_install.cmake"; then
    echo "install: CMakeLists.txt has install rules of its own; they belong in a subfolder" >&2
    exit 1
  fi
  # Which files the install writes is known only from an install: a first one into a scratch
  # folder tells, before the real one, which folders are still missing.
  run "$scratch/stage" "$scratch/stage-manifest.txt" >/dev/null
  declare -A missing=()
  while IFS= read -r path || [ -n "$path" ]; do
    [ -n "$path" ] || continue
    dir=$(dirname "$destdir$path")
    while [ "$dir" != / ] && [ "$dir" != . ] && [ ! -e "$dir" ]; do
      missing[$dir]=1
      dir=$(dirname "$dir")
    done
  done < <(cat "$scratch/stage-manifest.txt"; printf '%s\n' "$prefix/share/quillpost/installed-files.txt")
  run "$destdir" "$scratch/manifest.txt" -DCMAKE_INSTALL_DO_STRIP=1
  mkdir -p "$lists"
  while IFS= read -r path || [ -n "$path" ]; do
    if [ -n "$path" ]; then printf '%s%s\n' "$destdir" "$path"; fi
  done <"$scratch/manifest.txt" >"$files"
  # An earlier install's folders stay on the list: this one found them already there.
  {
    if [ -f "$dirs" ]; then cat "$dirs"; fi
    for dir in "${!missing[@]}"; do printf '%s\n' "$dir"; done
  } | LC_ALL=C sort -u -r >"$dirs.new"
  mv "$dirs.new" "$dirs"
  ;;
uninstall)
  prefix=$2 destdir=${3:-}
  lists="$destdir$prefix/share/quillpost"
  files="$lists/installed-files.txt" dirs="$lists/installed-dirs.txt"
  if [ ! -f "$files" ]; then
    echo "uninstall: nothing installed under $destdir$prefix"
    exit 1
  fi
  xargs -r -d '\n' rm -f -- <"$files"
  created=()
  if [ -f "$dirs" ]; then mapfile -t created <"$dirs"; fi
  rm -f "$files" "$dirs"
  # Deepest first (the list is sorted in reverse), so a parent is tried after its children.
  for dir in "${created[@]}"; do rmdir -- "$dir" 2>/dev/null || true; done
  ;;
*) usage ;;
esac
