#!/usr/bin/env bash
# make dev: the page's Vite dev server on the configuration's development-server URL, and a
# development build of the program (QUILLPOST_DEV, in its own build folder) whose window loads the
# page from there, so edits under ui/ show at once (hot reload). Arguments go to the program.
# Closing the window or Ctrl-C ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
DEV_BUILD=${DEV_BUILD:-build-dev}
JOBS=${JOBS:-$(nproc)}

url=$(sed -n 's/.*kDevServerUrl = "\([^"]*\)".*/\1/p' config/app_identity.h)
[ -n "$url" ] || { echo "dev: no kDevServerUrl in config/app_identity.h" >&2; exit 1; }

# The program embeds ui/dist even when it shows the dev server's page instead.
[ -f ui/dist/index.html ] || (cd ui && npm run --silent build)
cmake -S . -B "$DEV_BUILD" -DCMAKE_BUILD_TYPE=Debug -DQUILLPOST_DEV=ON -DQUILLPOST_TESTS=OFF >/dev/null
cmake --build "$DEV_BUILD" -j"$JOBS" --target quillpost

answers() { node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$url"; }
if answers; then
  echo "dev: something already serves $url; stop it first" >&2
  exit 1
fi
(cd ui && exec ./node_modules/.bin/vite) &
vite=$!
trap 'kill "$vite" 2>/dev/null || true; wait "$vite" 2>/dev/null || true' EXIT
for _ in $(seq 150); do
  if answers; then break; fi
  kill -0 "$vite" 2>/dev/null || { echo "dev: the Vite dev server did not start" >&2; exit 1; }
  sleep 0.2
done
answers || { echo "dev: $url does not answer" >&2; exit 1; }
"$DEV_BUILD/src/app/quillpost" "$@"
