#!/usr/bin/env bash
# The Windows downloads (scripts/package-windows.sh) tried as a Windows user tries them, under Wine in
# a fresh private prefix (build/windows/downloads-test, headless, its own scratch home):
# - the zip holds the listed files, the bundle as built, and its bundle renders the demo;
# - the installer refuses Windows 7, then installs silently on Windows 10 into the 64-bit Common
#   Files and Program Files folders and the Start menu, registers its uninstaller, holds the zip's
#   bundle byte for byte, and its tormel-render.exe renders the demo through the installed plug-in,
#   found by itself;
# - installing the same version again, or over an older one that had another file, leaves exactly a
#   fresh installation;
# - the silent uninstall leaves the prefix's folders and uninstall keys as they were before.
#   scripts/windows/test-downloads.sh [DIST_DIR [PRODUCTS_DIR]]
# One line per check ("ok:", "FAIL:", "skip:" with the reason); the last line is
#   downloads: N passed, N failed, N skipped
# Exits 1 when a check failed, 77 when nothing could run (a skip is never a pass), else 0.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="${1:-$repo_root/dist}"
products="${2:-$win_build}"
work="$win_build/downloads-test"

source "$repo_root/tests/package/checks.sh"
summary() { echo "downloads: $passed passed, $failures failed, $skipped skipped"; }

wine_dir="${TORMEL_WINE_DIR:-/usr/lib/wine}"
if [ ! -x "$wine_dir/wine64" ] || [ ! -x "$wine_dir/wineserver" ]; then
    skip "the Windows downloads under Wine: no $wine_dir/wine64 (Debian's wine64 package)"
    summary
    exit 77
fi
if ! command -v makensis >/dev/null; then
    skip "the Windows downloads: no makensis (Debian's nsis package), so no installer was made"
    summary
    exit 77
fi

version="$(sed -nE 's/^project \(TormelCalvane VERSION ([0-9.]+).*/\1/p' "$repo_root/CMakeLists.txt")"
name="Tormel Calvane"
base="TormelCalvane-$version-windows-x64"
zip_file="$dist/$base.zip"
setup="$dist/$base-setup.exe"
if [ ! -f "$zip_file" ] || [ ! -f "$setup" ]; then
    bad "no $base.zip and $base-setup.exe in $dist: run scripts/package-windows.sh first"
    summary
    exit 1
fi

# The prefix and everything Wine writes stay under the work folder; a server left over from an
# earlier run in the same prefix is ended first.
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$wine_dir/wineserver" -k 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work/home"
trap '"$wine_dir/wineserver" -k 2>/dev/null || true' EXIT

source "$repo_root/scripts/windows/wine-loader.sh" "$wine_dir/wine64"
win() { "${wine_loader[@]}" "$@"; }
# Waits until every program in the prefix has ended and the registry is saved to its files.
settle() { "$wine_dir/wineserver" -w; }
# A unix path as the Windows program sees it (Wine's Z: drive).
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }

drive="$WINEPREFIX/drive_c"
# The prefix's folders, leaving out Windows itself and the users' Temp folders: an uninstaller runs
# from a copy in Temp, which Windows deletes at the next restart.
listing()
{
    (cd "$drive" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print | LC_ALL=C sort)
}
uninstall_keys()
{
    for view in "" 'Wow6432Node\'; do
        win reg query "HKLM\\Software\\${view}Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null | tr -d '\r' || true
    done
}
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"
key_value()
{
    win reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -nE "s/^ +$1 +REG_[A-Z_]+ +(.*)$/\1/p"
}
registry_mentions() { grep -ril "tormel" "$WINEPREFIX"/*.reg 2>/dev/null || true; }

# Runs an installer or uninstaller silently and waits for it; prints its exit code.
run_silently()
{
    local status=0
    win "$@" /S >/dev/null 2>&1 || status=$?
    settle
    echo "$status"
}

echo "downloads: making a fresh Wine prefix"
win wineboot -i >/dev/null 2>&1
settle

# JUCE 8 needs Windows 10: on an older Windows the installer says so and changes nothing.
win winecfg -v win7 >/dev/null 2>&1
settle
before="$(listing)"
expect_equal "on Windows 7 the silent installer stops with exit code 2" 2 "$(run_silently "$setup")"
expect_equal "on Windows 7 it installs nothing" "$before" "$(listing)"
win winecfg -v win10 >/dev/null 2>&1
settle

source "$(dirname "${BASH_SOURCE[0]}")/test-downloads-zip.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test-downloads-setup.sh"

summary
[ "$failures" -eq 0 ]
