#!/usr/bin/env bash
# scripts/build.sh BUILD JOBS TARGET [CMAKE_ARG...]: configures the build tree BUILD when it has no
# cache yet or when CMake arguments are given, then builds TARGET ("all" for everything) with JOBS
# jobs. The Makefile passes CMAKE_FLAGS as separate arguments, so a quoted value reaches CMake whole.
#
# One build of a tree at a time: a second one waits for the first (a lock on the tree's folder), so
# neither configures or links over the other. The page in ui/dist stays as it is while the tree is
# built (a shared lock on ui/, which scripts/build-ui.sh takes alone), so a build that succeeds
# holds the page that is on disk.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 3 ] || { echo "usage: scripts/build.sh BUILD JOBS TARGET [CMAKE_ARG...]" >&2; exit 64; }
build=$1 jobs=$2 target=$3
shift 3

mkdir -p "$build"
exec 8<"$build"
if ! flock -n 8; then
  echo "build: waiting for another build of $build to end"
  flock 8
fi
exec 9<ui
flock -s 9

# A configured tree configures itself again when a CMake file changes; only new arguments need a run.
if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  printf 'cmake -S . -B %q' "$build"
  printf ' %q' "$@"
  echo
  cmake -S . -B "$build" "$@" >/dev/null
fi
cmake --build "$build" -j"$jobs" --target "$target"
