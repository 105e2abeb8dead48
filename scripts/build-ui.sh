#!/usr/bin/env bash
# make ui: builds the page into ui/dist when a file that tsc or Vite reads changed, or one came or
# went, since the last build. `--dev` (make dev): a type error is reported and the page is built
# anyway; such a build is not taken as the last one, so the next `make build` checks again.
#
# The inputs: every file under ui/src (Tailwind reads them all for class names, except what git
# ignores: hidden files and editor droppings, see .gitignore), the TypeScript files under ui/tests
# (tsc checks them), the page document, the package, lock, TypeScript and Vite configuration, the
# .env files Vite reads and the configuration header vite.config.ts reads. The list of the last
# build and its start time are kept in ui/.page-build/inputs.
#
# The page is built into ui/.page-build/dist and replaces ui/dist only when it differs, so a change
# that leaves the page as it was (a test, a comment) embeds and links nothing. The build holds a
# lock on ui/ (a program build holds it shared while it embeds ui/dist), so two builds at once
# neither build the page twice nor embed a half-written one.
set -euo pipefail
cd "$(dirname "$0")/../ui"

dev=false
if [ "${1:-}" = "--dev" ]; then dev=true; fi
work=.page-build
stamp="$work/inputs"

# find PATH... EXPR: the inputs (and EXPR, e.g. -newer FILE), NUL-separated. Dangling links (an
# Emacs lock file) are no file.
inputs() {
  local extra=("$@")
  {
    find src \( -name '.*' -o -name '*~' -o -name '#*#' -o -name '*.sw[op]' \) -prune -o -xtype f \
      "${extra[@]}" -print0
    find tests -name '.*' -prune -o -xtype f \( -name '*.ts' -o -name '*.tsx' -o -name '*.mts' -o -name '*.cts' \) \
      "${extra[@]}" -print0
    find index.html package.json package-lock.json tsconfig.json vite.config.ts ../config/app_identity.h \
      .env .env.local .env.production .env.production.local -maxdepth 0 -xtype f "${extra[@]}" -print0 \
      2>/dev/null || true
  } | sort -z
}

stale() {
  [ -f dist/index.html ] && [ -f "$stamp" ] || return 0
  cmp -s <(inputs) "$stamp" || return 0
  [ -n "$(inputs -newer "$stamp" | head -c1)" ]
}

exec 9<.
# A second build waits here, then finds the page built.
if ! flock -n 9; then
  echo "build-ui: waiting for another build of the page or the program to end"
  flock 9
fi
# An up-to-date page writes nothing (`sudo make install` may be asking).
stale || exit 0
mkdir -p "$work"

# The start time goes with the list: a file changed during the build is newer than it.
started="$work/started"
trap 'rm -rf "$started" "$work/inputs.new" "$work/dist" "$work/old"' EXIT
touch "$started"
inputs >"$work/inputs.new"
if ! ./node_modules/.bin/tsc --noEmit; then
  if ! $dev; then exit 1; fi
  echo "build-ui: the page has type errors (above); make dev goes on with the page as it is" >&2
  rm -f "$work/inputs.new"
fi
rm -rf "$work/dist"
# Called directly rather than through npm, which would write its log into the caller's home.
./node_modules/.bin/vite build --outDir "$work/dist"
if ! diff -rq "$work/dist" dist >/dev/null 2>&1; then
  rm -rf "$work/old"
  if [ -d dist ]; then mv dist "$work/old"; fi
  mv "$work/dist" dist
  rm -rf "$work/old"
fi
if [ -f "$work/inputs.new" ]; then
  touch -r "$started" "$work/inputs.new"
  mv "$work/inputs.new" "$stamp"
fi
