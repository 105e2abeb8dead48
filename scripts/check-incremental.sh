#!/usr/bin/env bash
# A rebuild of an unchanged tree builds nothing (no page build, no embedding, no link), so a second
# `make run` shows the window at once; and an edit of a page source does reach the program (page
# build, embedding, link). The edit is made to ui/src/index.css and undone when the script ends,
# however it ends. Expects a finished build (CI runs it after `make test`).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
work="$BUILD/incremental-check"
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "check-incremental: $*" >&2
  exit 1
}
[ -x "$BUILD/src/app/quillpost" ] || fail "no program in $BUILD; run \`make build\` first"

# The lines of a build log that say something was made (the page build, any step of CMake's but
# the "Built target" lines); a build that made nothing has none.
made() { grep -E 'vite v[0-9]|^\[ *[0-9]+%\] ' "$1" | grep -v '\] Built target ' || true; }
# $1: the log's name; the rest: the make targets.
build() {
  local log="$work/$1.log"
  shift
  make --no-print-directory BUILD="$BUILD" "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "make $* failed"; }
  echo "$log"
}

# The first run may still have work left (a build made by other flags); the second must not.
build settle build >/dev/null
# `program` is what `make run` builds before it starts the program.
for target in build program; do
  log=$(build "unchanged-$target" "$target")
  [ -z "$(made "$log")" ] || fail "make $target on an unchanged tree made: $(made "$log")"
done
echo "check-incremental: an unchanged tree builds nothing"

css=ui/src/index.css
cp -p "$css" "$work/index.css.orig"
# Copied back with a new time, so that make sees the page's input change again and rebuilds it,
# also when the script stops early; an untouched file is left alone.
restore() {
  if [ -f "$work/index.css.orig" ] && ! cmp -s "$work/index.css.orig" "$css"; then
    cp "$work/index.css.orig" "$css"
  fi
}
trap restore EXIT
trap 'exit 1' INT TERM HUP
# A rule the stylesheet keeps whatever the page uses, so the built page really differs.
printf '\n.incremental-check-marker { order: 7; }\n' >>"$css"
log=$(build edited build)
for step in 'vite v[0-9]' 'Embedding ui/dist' 'Linking CXX executable quillpost$'; do
  grep -Eq "$step" "$log" || fail "after an edit of $css the build did not run '$step'"
done
grep -q 'incremental-check-marker' ui/dist/assets/*.css || fail "the edit of $css is not in ui/dist"

# Undone, the page is built and linked once more, and the tree is as it was.
restore
rm -f "$work/index.css.orig"
log=$(build restored build)
grep -q 'Linking CXX executable quillpost$' "$log" || fail "undoing the edit of $css relinked nothing"
! grep -q 'incremental-check-marker' ui/dist/assets/*.css || fail "ui/dist still holds the edit of $css"
log=$(build settled build)
[ -z "$(made "$log")" ] || fail "a rebuild after the edit made: $(made "$log")"
echo "check-incremental: an edit of a page source rebuilds the page and relinks the program"
