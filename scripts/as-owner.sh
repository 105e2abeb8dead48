#!/usr/bin/env bash
# scripts/as-owner.sh COMMAND...: runs COMMAND as the owner of the checkout. Root runs it as that
# user when the checkout is someone else's (`make && sudo make install`), so that what COMMAND
# writes into the tree (a build) stays the owner's: a root-owned file there would stop the owner's
# next build. Anyone else runs it as themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
owner=$(stat -c %u .)
if [ "$(id -u)" -ne 0 ] || [ "$owner" -eq 0 ]; then exec "$@"; fi
group=$(stat -c %g .)
home=$(getent passwd "$owner" | cut -d: -f6 || true)
echo "as-owner: building as the checkout's owner (uid $owner)"
exec env HOME="${home:-/nonexistent}" setpriv --reuid="$owner" --regid="$group" --clear-groups -- "$@"
