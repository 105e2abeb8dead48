#!/usr/bin/env bash
# scripts/scratch-home.sh COMMAND...: runs COMMAND with a home and XDG folders of its own, removed
# when it ends, so that the tests' programs (GTK's settings, dconf, the GStreamer registry, npm's
# logs, WebKit's caches) write nothing into the caller's home.
# Nested (a test step of `make test`), COMMAND keeps the one it is in: the steps share their caches
# (Mesa's shader cache makes every later window start faster) as they would in a real home.
set -euo pipefail
if [ -n "${QUILLPOST_SCRATCH_HOME:-}" ] && [ "$HOME" = "$QUILLPOST_SCRATCH_HOME" ]; then exec "$@"; fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillpost-home-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/cache" "$scratch/data" "$scratch/state"
mkdir -m 700 "$scratch/runtime"
status=0
QUILLPOST_SCRATCH_HOME="$scratch" HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_DATA_HOME="$scratch/data" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime" \
  "$@" || status=$?
exit "$status"
