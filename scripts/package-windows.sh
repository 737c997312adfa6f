#!/usr/bin/env bash
# Makes the two Windows downloads from one Windows build (scripts/build-windows.sh), into dist/:
#   dist/TormelCalvane-<version>-windows-x64.zip         the portable download: the bundle, the
#                                                       Standalone, tormel-render.exe, README,
#                                                       licence, changelog and an install note
#   dist/TormelCalvane-<version>-windows-x64-setup.exe   the installer (NSIS, packaging/windows/)
#   scripts/package-windows.sh              builds (or brings up to date) the Windows build first
#   scripts/package-windows.sh --no-build   packages build/windows as it is (scripts/test.sh)
# TORMEL_WINDOWS_PRODUCTS names another folder holding the three products (and implies --no-build).
# The name, version and publisher are the build's own: JUCE writes them from the CMake project into
# the bundle's moduleinfo.json, so the downloads cannot disagree with the plug-in they carry.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

fail()
{
    echo "package-windows: $*" >&2
    exit 1
}

products="${TORMEL_WINDOWS_PRODUCTS:-$repo_root/build/windows}"
if [ "${1:-}" != "--no-build" ] && [ -z "${TORMEL_WINDOWS_PRODUCTS:-}" ]; then
    [ -x "$repo_root/scripts/build-windows.sh" ] || fail "no scripts/build-windows.sh to make the Windows build"
    "$repo_root/scripts/build-windows.sh"
fi

# makensis and zip from the machine's apt sources, as scripts/setup.sh installs its tools (and unzip,
# with which scripts/windows/test-downloads.sh opens the zip).
missing=()
for p in nsis zip unzip; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "package-windows: installing ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq >/dev/null 2>&1 || fail "apt-get update failed (no network access to the archive?)"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || fail "cannot install ${missing[*]} from the machine's apt sources"
fi

manifest="$products/Tormel Calvane.vst3/Contents/Resources/moduleinfo.json"
for p in "Tormel Calvane.vst3/Contents/x86_64-win/Tormel Calvane.vst3" "Tormel Calvane.exe" "tormel-render.exe"; do
    [ -f "$products/$p" ] || fail "no $products/$p: run scripts/build-windows.sh first"
done
[ -f "$manifest" ] || fail "no $manifest: the bundle is incomplete"

# The first value of a top-level or factory field of the manifest ("Name", "Version", "Vendor", "URL").
manifest_field()
{
    sed -nE "s/^ *\"$1\": *\"([^\"]*)\".*/\1/p" "$manifest" | head -n 1
}
name="$(manifest_field Name)"
version="$(manifest_field Version)"
vendor="$(manifest_field Vendor)"
url="$(manifest_field URL)"
[ -n "$name" ] && [ -n "$vendor" ] && [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] \
    || fail "cannot read name, publisher and version from $manifest"

base="TormelCalvane-$version-windows-x64"
work="$repo_root/build/windows/package"
payload="$work/$base"
rm -rf "$work"
mkdir -p "$payload" "$repo_root/dist"

# The payload: the products as built, and the texts with Windows line ends.
cp -r "$products/$name.vst3" "$products/$name.exe" "$products/tormel-render.exe" "$payload/"
as_text()
{
    sed -e 's/\r$//' -e 's/$/\r/' "$1" > "$2"
}
as_text "$repo_root/README.md" "$payload/README.txt"
as_text "$repo_root/LICENSE" "$payload/LICENSE.txt"
sed "s/@PROJECT_VERSION@/$version/g" "$repo_root/packaging/changelog.in" > "$work/changelog"
as_text "$work/changelog" "$payload/CHANGELOG.txt"
sed -e "s/@NAME@/$name/g" -e "s/@VERSION@/$version/g" -e "s/@VENDOR@/$vendor/g" \
    "$repo_root/packaging/windows/INSTALL.txt.in" > "$work/INSTALL"
as_text "$work/INSTALL" "$payload/INSTALL.txt"

# The same bytes give the same zip: the files' times are the commit's, in a fixed order.
stamp="$(git -C "$repo_root" log -1 --format=%ct 2>/dev/null || echo 1700000000)"
find "$payload" -exec touch -h -d "@$stamp" {} +
zip_file="$repo_root/dist/$base.zip"
rm -f "$zip_file"
(cd "$work" && find "$base" | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$zip_file")
echo "package-windows: dist/$base.zip"

# The installer's inputs: the product's identity, and the bundle listed file by file for the
# uninstaller (folders deepest first, each removed only when empty).
nsh="$work/installer.nsh"
windows_path()
{
    echo "${1//\//\\}"
}
{
    echo "!define PRODUCT_NAME \"$name\""
    echo "!define PRODUCT_VERSION \"$version\""
    echo "!define PRODUCT_PUBLISHER \"$vendor\""
    echo "!define PRODUCT_URL \"$url\""
    echo "!define PAYLOAD \"$payload\""
    echo "!define OUTFILE \"$repo_root/dist/$base-setup.exe\""
    echo "!macro INSTALL_BUNDLE"
    (cd "$payload" && find "$name.vst3" -type d | LC_ALL=C sort) | while read -r dir; do
        echo "    SetOutPath \"\$COMMONFILES64\\VST3\\$(windows_path "$dir")\""
        (cd "$payload/$dir" && find . -maxdepth 1 -type f | LC_ALL=C sort) | while read -r file; do
            echo "    File \"$payload/$dir/${file#./}\""
        done
    done
    echo "!macroend"
    echo "!macro UNINSTALL_BUNDLE"
    (cd "$payload" && find "$name.vst3" -type f | LC_ALL=C sort) | while read -r file; do
        echo "    Delete \"\$COMMONFILES64\\VST3\\$(windows_path "$file")\""
    done
    (cd "$payload" && find "$name.vst3" -type d | LC_ALL=C sort -r) | while read -r dir; do
        echo "    RMDir \"\$COMMONFILES64\\VST3\\$(windows_path "$dir")\""
    done
    echo "!macroend"
} > "$nsh"

makensis -NOCD -V2 -WX "-DPRODUCT_NSH=$nsh" "$repo_root/packaging/windows/installer.nsi" > "$work/makensis.log" 2>&1 \
    || fail "makensis failed: $(grep -m1 -iE 'error|abort' "$work/makensis.log") (log: $work/makensis.log)"
echo "package-windows: dist/$base-setup.exe"
