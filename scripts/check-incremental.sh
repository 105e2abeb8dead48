#!/usr/bin/env bash
# A rebuild of an unchanged tree builds nothing (no page build, no embedding, no link), so a second
# `make run` shows the window at once; editor files beside the page's sources (an Emacs lock link,
# a vim swap file) change nothing and a source whose name has a space builds; an edit of a page
# source does reach the program (page build, embedding, link), also when two builds of the tree
# run at once; and a root `make install` after the user's build leaves the tree as it was, so the
# user's `make package` still works. The edits are undone when the script ends, however it ends.
# Expects a finished build (CI runs it after `make test`).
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

# Editor files beside the sources: an Emacs lock link (dangling while a file is being edited) and
# a vim swap file are no input; a source whose name has a space is one, and builds.
components=ui/src/components
lock_link="$components/.#ArticleList.tsx"
swap="$components/.ArticleList.tsx.swp"
spaced="ui/src/lib/incremental check.ts"
css=ui/src/index.css
cp -p "$css" "$work/index.css.orig"
# Undone on the way out. The stylesheet is copied back with a new time, so that make sees the
# page's input change again and rebuilds it, also when the script stops early; an untouched file
# is left alone. A tree handed to another user for the install rows is given back to root.
restore() {
  rm -f "$lock_link" "$swap" "$spaced"
  if [ -f "$work/index.css.orig" ] && ! cmp -s "$work/index.css.orig" "$css"; then
    cp "$work/index.css.orig" "$css"
  fi
  if [ -n "${user_uid:-}" ]; then chown -R 0:0 . ; fi
}
trap restore EXIT
trap 'exit 1' INT TERM HUP

ln -s "builder@host.4242:1700000000" "$lock_link"
printf 'b0VIM 9.0\0\0\0%s\0' "export const x = 'tracking-[0.4242em]';" >"$swap"
log=$(build droppings build)
[ -z "$(made "$log")" ] || fail "an Emacs lock link and a swap file beside the sources made: $(made "$log")"
printf 'export const spacedName = 1;\n' >"$spaced"
log=$(build spaced build)
grep -Eq 'vite v[0-9]' "$log" || fail "a new source \"$spaced\" did not build the page"
# The page is as it was: neither the unused source nor the swap file's class name reached it.
! grep -q 'Linking CXX executable quillpost$' "$log" || fail "the page changed beside \"$spaced\" and $swap"
log=$(build spaced-again build)
[ -z "$(made "$log")" ] || fail "a second build beside \"$spaced\" made: $(made "$log")"
rm -f "$lock_link" "$swap" "$spaced"
log=$(build spaced-gone build)
grep -Eq 'vite v[0-9]' "$log" || fail "removing \"$spaced\" did not build the page"
echo "check-incremental: editor files beside the sources build nothing, a spaced name builds"

# The program names each file of the page as its asset key; the built files' names carry a hash
# of their content, so the program holds ui/dist's page when it names each of them.
holds_page() {
  local file
  for file in $(cd ui/dist && find . -type f -printf '/%P\n'); do
    grep -qaF "$file" "$BUILD/src/app/quillpost" || return 1
  done
}

# Two builds at once after an edit: both succeed, one builds the page, embeds and links, the
# other waits for it, and the program holds the page on disk.
# A rule the stylesheet keeps whatever the page uses, so the built page really differs.
printf '\n.incremental-check-marker { order: 7; }\n' >>"$css"
make --no-print-directory BUILD="$BUILD" build >"$work/edited-1.log" 2>&1 &
first=$!
make --no-print-directory BUILD="$BUILD" build >"$work/edited-2.log" 2>&1 || { cat "$work/edited-2.log" >&2; fail "the second of two builds at once failed"; }
wait "$first" || { cat "$work/edited-1.log" >&2; fail "the first of two builds at once failed"; }
cat "$work/edited-1.log" "$work/edited-2.log" >"$work/edited.log"
for step in 'vite v[0-9]' 'Embedding ui/dist' 'Linking CXX executable quillpost$'; do
  [ "$(grep -Ec "$step" "$work/edited.log")" -eq 1 ] ||
    fail "after an edit of $css two builds at once ran '$step' $(grep -Ec "$step" "$work/edited.log") times"
done
grep -q 'incremental-check-marker' ui/dist/assets/*.css || fail "the edit of $css is not in ui/dist"
holds_page || fail "after two builds at once the program does not hold the page in ui/dist"

# Undone, the page is built and linked once more, and the tree is as it was.
restore
rm -f "$work/index.css.orig"
log=$(build restored build)
grep -q 'Linking CXX executable quillpost$' "$log" || fail "undoing the edit of $css relinked nothing"
! grep -q 'incremental-check-marker' ui/dist/assets/*.css || fail "ui/dist still holds the edit of $css"
holds_page || fail "after the edit was undone the program does not hold the page in ui/dist"
log=$(build settled build)
[ -z "$(made "$log")" ] || fail "a rebuild after the edit made: $(made "$log")"
echo "check-incremental: an edit of a page source rebuilds the page and relinks the program, also twice at once"

# `make && sudo make install`: root installs the user's finished build. Run as root (CI) with a
# tree of root's, the tree is handed to a user of its own for the user's side; as anyone else the
# caller is the user. The install changes no file of the tree, and the user's package then builds.
# tree: each file and link of the checkout (but the check's own folder) with its owner, size and time.
tree() {
  find . -path "./$work" -prune -o ! -type d -printf '%p %u %s %T@\n' | LC_ALL=C sort
}
as_user() { "$@"; }
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u .)" -eq 0 ]; then
  user_uid=64123
  chown -R "$user_uid:$user_uid" .
  # Every folder above the checkout must let the user in.
  if setpriv --reuid=$user_uid --regid=$user_uid --clear-groups -- test -r Makefile; then
    as_user() { env HOME=/nonexistent setpriv --reuid=$user_uid --regid=$user_uid --clear-groups -- "$@"; }
  else
    chown -R 0:0 .
    user_uid=""
    echo "check-incremental: no other user can reach $PWD; the install rows run with root as the user"
  fi
fi
tree >"$work/tree-before.txt"
make --no-print-directory BUILD="$BUILD" install DESTDIR="$PWD/$work/root-install" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "make install failed"; }
[ -x "$work/root-install/usr/local/bin/quillpost" ] || fail "make install installed no program"
tree >"$work/tree-after.txt"
diff -u "$work/tree-before.txt" "$work/tree-after.txt" >&2 || fail "make install changed the build tree"
rm -f "$BUILD"/quillpost_*.deb
as_user make --no-print-directory BUILD="$BUILD" package >"$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; fail "the user's make package after the root install failed"; }
ls "$BUILD"/quillpost_*.deb >/dev/null || fail "the user's make package made no package"
restore
user_uid=""
echo "check-incremental: a root make install leaves the user's tree as it was"
