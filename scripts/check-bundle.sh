#!/usr/bin/env bash
# The installable bundle end to end, inside the build tree only: `make install` into a scratch
# DESTDIR, the desktop entry, metainfo and icons checked, the installed program started under Xvfb
# until its window shows; an install under /opt, whose desktop entry names the program by its full
# path; `make package`, its contents listed, lintian run on it, its copyright file checked against
# what the program embeds and its program started the same way; then `make uninstall`, which must
# leave the install folder's folders as they were before. The package is made with the README's
# quoted maintainer form. Expects a finished build (CI runs it after `make test`).
#
# --list-home prints a listing of the caller's home; --home-unchanged LISTING fails when the home
# differs from that listing (CI takes one before `make test` and compares after it).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each file and folder of the home, a file with its size and time. A checkout or a temporary folder
# inside the home is left out: the build, the tests' scratch homes and this listing are written there.
list_home() {
  local tmp=${TMPDIR:-/tmp}
  [ -d "$tmp" ] || tmp=.
  find "$HOME" \( -samefile . -o -samefile "$tmp" \) -printf '%p/ (left out)\n' -prune -o \
    \( -type d -printf '%p/\n' \) -o -printf '%p %y %s %T@\n' | LC_ALL=C sort
}
case "${1:-}" in
--list-home)
  list_home
  exit 0
  ;;
--home-unchanged)
  if ! list_home | diff -u "$2" - >&2; then
    echo "check-bundle: make test changed the caller's home $HOME (above)" >&2
    exit 1
  fi
  echo "check-bundle: make test left the caller's home as it was"
  exit 0
  ;;
esac

BUILD=${BUILD:-build}
WINDOW_TITLE=Quillpost

# --window BIN SCRATCH (under xvfb-run): starts BIN with its data, cache and config homes in
# SCRATCH and waits until its window with the exact title is shown.
if [ "${1:-}" = "--window" ]; then
  bin=$2 scratch=$3
  mkdir -p "$scratch"
  HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
    XDG_CONFIG_HOME="$scratch/config" "$bin" >"$scratch/program.log" 2>&1 &
  pid=$!
  shown=""
  # xdotool matches names as case-insensitive regular expressions; the title is compared exactly.
  for _ in $(seq 120); do
    for id in $(xdotool search --onlyvisible --name "^${WINDOW_TITLE}\$" 2>/dev/null); do
      if [ "$(xdotool getwindowname "$id")" = "$WINDOW_TITLE" ]; then shown=$id; fi
    done
    if [ -n "$shown" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.5
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$shown" ]; then
    echo "check-bundle: $bin showed no window \"$WINDOW_TITLE\"; its output:" >&2
    cat "$scratch/program.log" >&2
    exit 1
  fi
  echo "check-bundle: $bin shows its window \"$WINDOW_TITLE\""
  exit 0
fi

fail() {
  echo "check-bundle: $*" >&2
  exit 1
}
shows_window() { xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --window "$1" "$2"; }

[ -x "$BUILD/src/app/quillpost" ] || fail "no program in $BUILD; run \`make build\` first"
work="$PWD/$BUILD/bundle-check"
rm -rf "$work"
mkdir -p "$work"
# The build is finished: the make targets below must not build again.
mk() { make --no-print-directory -o build -o build-as-owner BUILD="$BUILD" "$@"; }

app_id=$(sed -n 's/.*kAppIdentifier = "\([^"]*\)".*/\1/p' config/app_identity.h)
[ -n "$app_id" ] || fail "no application identifier in config/app_identity.h"

# The configuration's bundle icons, drawn into the build tree's config/.
icons="$BUILD/config/icons"
file -b "$icons/icon.png" | grep -q '^PNG image data, 512 x 512, 8-bit/color RGBA' ||
  fail "$icons/icon.png is no 512 x 512 RGBA PNG"
ico_sizes=$(icotool -l "$icons/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' | tr '\n' ' ')
[ "$ico_sizes" = "16 24 32 48 64 128 256 " ] || fail "$icons/icon.ico holds the sizes '$ico_sizes'"
mkdir -p "$work/ico"
icotool -x -o "$work/ico" "$icons/icon.ico" 2>/dev/null || fail "$icons/icon.ico does not extract"
[ "$(find "$work/ico" -name '*.png' | wc -l)" -eq 7 ] || fail "$icons/icon.ico: not every image extracts"
icns_types=$(icns2png -l "$icons/icon.icns" 2>/dev/null | sed -n "s/^  '\([a-z0-9]*\)'.*/\1/p" | tr '\n' ' ')
[ "$icns_types" = "icp4 icp5 icp6 ic07 ic08 ic09 " ] || fail "$icons/icon.icns holds '$icns_types'"
mkdir -p "$work/icns"
icns2png -x -s 512x512 -o "$work/icns" "$icons/icon.icns" >/dev/null 2>&1
file -b "$work"/icns/*512x512*.png | grep -q '^PNG image data, 512 x 512' ||
  fail "$icons/icon.icns: the 512 px image does not extract"

# Desktop entry, metainfo, icons and documents of an installed tree; $1 is the tree, $2 the prefix
# in it, $3 the program as the entry must name it (its name, when the menu finds it on the PATH).
check_tree() {
  local root=$1 prefix=$2 exec=${3:-quillpost} share="$1$2/share"
  local hints
  hints=$(desktop-file-validate "$share/applications/$app_id.desktop" 2>&1) && [ -z "$hints" ] ||
    fail "$share: desktop-file-validate: $hints"
  appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "$share: the metainfo is invalid"; }
  grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "$share: the entry names another icon"
  grep -qxF "Exec=$exec" "$share/applications/$app_id.desktop" || fail "$share: the entry's Exec is not $exec"
  grep -qxF "TryExec=$exec" "$share/applications/$app_id.desktop" || fail "$share: the entry's TryExec is not $exec"
  head -n1 "$share/doc/quillpost/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "$share: no machine-readable copyright file"
  zcat "$share/doc/quillpost/changelog.gz" | head -n1 | grep -q "^quillpost ($reported) " ||
    fail "$share: the changelog does not open with the release $reported"
  for size in 16 22 24 32 48 64 128 256 512; do
    local icon="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "no $size px icon at $icon"
  done
  [ -x "$root$prefix/bin/quillpost" ] || fail "no program in $root$prefix/bin"
  [ -x "$root$prefix/libexec/quillpost/quillpost-extract" ] || fail "no extractor program in $root$prefix/libexec/quillpost"
}

# The version the program reports, the metainfo's newest release and the package's version agree.
reported=$(echo '{"cmd":"get_version"}' | XDG_DATA_HOME="$work/invoke-data" \
  "$BUILD/tools/quillpost-invoke/quillpost-invoke" | sed -n 's/^{"ok":true,"value":"\(.*\)"}$/\1/p')
[ -n "$reported" ] || fail "get_version gave no answer"
release_of() { sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$1" | head -n1; }

# The folders of an install tree, to compare before the install and after the uninstall.
folders() { if [ -d "$1" ]; then find "$1" -type d | sort; fi; }

# Outside /usr and /usr/local the menu cannot find the program by name; the uninstall then removes
# every folder the install made, the install root itself included.
echo "check-bundle: make install under /opt into $work/opt-root"
mk install DESTDIR="$work/opt-root" PREFIX=/opt/quillpost >"$work/install-opt.log"
check_tree "$work/opt-root" /opt/quillpost /opt/quillpost/bin/quillpost
mk uninstall DESTDIR="$work/opt-root" PREFIX=/opt/quillpost >/dev/null
[ ! -e "$work/opt-root" ] || fail "make uninstall left: $(find "$work/opt-root" | head -n 20)"

# A folder that was there before the install (and stays empty after the uninstall) is kept.
echo "check-bundle: make install into $work/root"
mkdir -p "$work/root/usr/local/share/applications"
folders "$work/root" >"$work/folders-before.txt"
mk install DESTDIR="$work/root" >"$work/install.log"
check_tree "$work/root" /usr/local
metainfo="$work/root/usr/local/share/metainfo/$app_id.metainfo.xml"
[ "$(release_of "$metainfo")" = "$reported" ] ||
  fail "the metainfo's release $(release_of "$metainfo") is not the program's version $reported"
while read -r path; do
  case "$path" in "$work/root/"*) ;; *) fail "make install wrote $path, outside its DESTDIR" ;; esac
  [ -e "$path" ] || fail "make install lists $path, which is not there"
done <"$work/root/usr/local/share/quillpost/installed-files.txt"
shows_window "$work/root/usr/local/bin/quillpost" "$work/run-installed"

# The README's form of the maintainer, quotes and all, reaches the package whole (the build runs
# again for it: only the package's files follow the new value). The tree's own value is put back
# when the script ends.
maintainer='Quillpost Check <check@example.org>'
old_maintainer=$(sed -n 's/^QUILLPOST_MAINTAINER:STRING=//p' "$BUILD/CMakeCache.txt")
put_back_maintainer() { cmake -S . -B "$BUILD" -DQUILLPOST_MAINTAINER="$old_maintainer" >/dev/null; }
trap put_back_maintainer EXIT
echo "check-bundle: make package"
rm -f "$BUILD"/quillpost_*.deb
make --no-print-directory BUILD="$BUILD" package CMAKE_FLAGS="-DQUILLPOST_MAINTAINER=\"$maintainer\"" \
  >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "make package failed"; }
deb=$(ls "$BUILD"/quillpost_*.deb)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "the package's maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not '$maintainer'"
[ "$(dpkg-deb -f "$deb" Version)" = "$reported" ] || fail "the package's version is not $reported"
dpkg-deb -f "$deb" Depends | grep -q 'libwebkit2gtk-4.1-0' || fail "the package depends on no WebKitGTK"
dpkg-deb -x "$deb" "$work/deb"
check_tree "$work/deb" /usr
appstreamcli validate-tree --no-net "$work/deb" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the package's tree does not validate"; }

zcat "$work/deb/usr/share/doc/quillpost/changelog.gz" | grep -qF -- " -- $maintainer  " ||
  fail "the changelog does not name the maintainer $maintainer"

# lintian: no error. Its status is 2 when it reports an error, 1 when it could not run.
status=0
lintian --pedantic "$deb" >"$work/lintian.out" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.out" | tee "$work/lintian.log" || true
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || fail "lintian did not run (status $status)"
errors=$(grep '^E: ' "$work/lintian.log" || true)
[ -z "$errors" ] || fail "lintian: $errors"

# The copyright file names every embedded third-party package with a licence and its text: the
# page's production packages, here from the lock file's dependency graph (the file itself is
# written from node_modules), the packages whose licence banners the page's script carries, the
# package whose banner opens the stylesheet (tailwindcss, a development dependency), the
# extractor's scripts that are no file of ours, and the header-only C++ library compiled in.
copyright="$work/deb/usr/share/doc/quillpost/copyright"
ui_packages=$(node -e '
  const lock = require(process.argv[1]);
  const found = new Set();
  const visit = (from, name) => {
    // npm resolves a dependency from the nested node_modules outwards.
    for (let dir = from; ; dir = dir.replace(/\/?node_modules\/(@[^/]+\/)?[^/]+$/, "")) {
      const key = (dir ? dir + "/" : "") + "node_modules/" + name;
      if (lock.packages[key]) {
        if (found.has(key)) return;
        found.add(key);
        for (const dep of Object.keys(lock.packages[key].dependencies ?? {})) visit(key, dep);
        return;
      }
      if (!dir) throw new Error(name + " is not in the lock file");
    }
  };
  for (const name of Object.keys(lock.packages[""].dependencies ?? {})) visit("", name);
  for (const key of found) console.log(key.replace(/.*node_modules\//, ""));
' "$PWD/ui/package-lock.json")
banners=$(grep -aoh '@license [A-Za-z0-9@/._-]*' ui/dist/assets/*.js | sed 's/@license //' | sort -u)
for banner in $banners; do
  echo "$ui_packages" | grep -qix "$banner" || fail "the page's script carries the banner of $banner, no production package"
done
extractor=$(sed -n 's/^ *{"\([^"]*\)", std::string_view.*/\1/p' "$BUILD/tools/readability/readability_scripts.cpp")
[ -n "$extractor" ] || fail "no extractor scripts in $BUILD/tools/readability/readability_scripts.cpp"
listed=()
for name in $ui_packages; do listed+=("ui/node_modules/$name/*"); done
stylesheet_packages=$(grep -aoh '^/\*! *[a-z@][a-z0-9@/._-]* v[0-9]' ui/dist/assets/*.css | sed 's|^/\*! *||; s| v[0-9]$||' | sort -u)
[ -n "$stylesheet_packages" ] || fail "the page's stylesheet opens with no package's banner"
for name in $stylesheet_packages; do listed+=("ui/node_modules/$name/*"); done
for script in $extractor; do
  if [ ! -f "tools/readability/$script" ]; then
    path=$(cd tools/readability && find node_modules -name "$script" -not -path '*/node_modules/*/node_modules/*' | head -n1)
    [ -n "$path" ] || fail "the extractor's script $script is in no package"
    listed+=("tools/readability/$path")
  fi
done
# A header-only library the program's own sources compile in.
if grep -rqs '#include <nlohmann/json.hpp>' src; then listed+=("nlohmann/json.hpp"); fi
for files in "${listed[@]}"; do
  # The paragraph naming the files, up to the next blank line: a licence name and its text.
  para=$(awk -v f="Files: $files" '$0 == f { on = 1 } on && /^$/ { exit } on' "$copyright")
  [ -n "$para" ] || fail "the copyright file names no $files"
  echo "$para" | grep -q '^Copyright: .' || fail "the copyright file gives no holder for $files"
  echo "$para" | grep -q '^License: .' || fail "the copyright file gives no licence for $files"
  [ "$(echo "$para" | sed -n '/^License:/,/^[A-Z][A-Za-z-]*:/p' | grep -c '^ ')" -gt 0 ] ||
    fail "the copyright file gives no licence text for $files"
done
echo "check-bundle: the copyright file names ${#listed[@]} embedded packages and scripts"
shows_window "$work/deb/usr/bin/quillpost" "$work/run-package"

# After the package, which runs an install of its own, `make uninstall` still removes every file
# and every folder the install made, and no other.
mk uninstall DESTDIR="$work/root" >/dev/null
left=$(find "$work/root" -type f)
[ -z "$left" ] || fail "make uninstall left: $left"
folders "$work/root" >"$work/folders-after.txt"
diff -u "$work/folders-before.txt" "$work/folders-after.txt" >&2 ||
  fail "make uninstall did not leave the folders of $work/root as they were before the install"
echo "check-bundle: all checks passed"
