#!/usr/bin/env bash
# make dev: the page's Vite dev server on the configuration's development-server URL, and a
# development build of the program (QUILLPOST_DEV, in its own build folder) whose window loads the
# page from there, so edits under ui/ show at once (hot reload). Arguments go to the program.
# Closing the window, Ctrl-C or the end of the Vite server ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
DEV_BUILD=${DEV_BUILD:-build-dev}
JOBS=${JOBS:-$(nproc)}

url=$(sed -n 's/.*kDevServerUrl = "\([^"]*\)".*/\1/p' config/app_identity.h)
[ -n "$url" ] || { echo "dev: no kDevServerUrl in config/app_identity.h" >&2; exit 1; }

# Whatever holds the dev server's address already is reported before the build, not after it.
# probe STATUS: whether the probe of the URL ends with STATUS (scripts/probe-url.mjs says which).
probe() {
  local status=0
  node scripts/probe-url.mjs "$url" 2000 || status=$?
  [ "$status" = "$1" ]
}
if ! probe 1; then
  echo "dev: something already holds $url (see above if it does not answer); stop it first" >&2
  exit 1
fi

# The program embeds ui/dist even when it shows the dev server's page instead. A type error stops
# no development session: it is reported, and Vite serves the page as it is.
bash scripts/build-ui.sh --dev
bash scripts/build.sh "$DEV_BUILD" "$JOBS" quillpost -DCMAKE_BUILD_TYPE=Debug -DQUILLPOST_DEV=ON \
  -DQUILLPOST_TESTS=OFF

program=""
(cd ui && exec ./node_modules/.bin/vite) &
vite=$!
stop() {
  for pid in $program $vite; do kill "$pid" 2>/dev/null || true; done
  for pid in $program $vite; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT
# Vite answers within a second or two; its own errors (a port taken meanwhile) end it at once.
deadline=$((SECONDS + 30))
until probe 0 2>/dev/null; do
  kill -0 "$vite" 2>/dev/null || { echo "dev: the Vite dev server did not start" >&2; exit 1; }
  [ "$SECONDS" -lt "$deadline" ] || { echo "dev: $url does not answer after 30 s" >&2; exit 1; }
  sleep 0.2
done
"$DEV_BUILD/src/app/quillpost" "$@" &
program=$!
# Whichever ends first ends the session: without Vite the window would go on showing a page that
# no longer reloads.
status=0 ended=""
wait -n -p ended "$vite" "$program" || status=$?
if [ "$ended" = "$vite" ]; then
  vite=""
  echo "dev: the Vite dev server at $url ended (status $status); closing the window" >&2
  exit 1
fi
program=""
exit "$status"
