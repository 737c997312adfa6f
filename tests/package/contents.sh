#!/usr/bin/env bash
# What the two packages hold, read from the files themselves: the Debian package's paths, fields
# and computed dependencies, binaries without RPATH or symbols, no path into the clone or the build
# tree, lintian without errors, and the archive holding the same files plus its two scripts.
#   contents.sh PACKAGES_DIR VERSION SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

packages="$1" version="$2" source_dir="$3" build_dir="$4" work="$5"
find_packages "$packages"
rm -rf "$work" && mkdir -p "$work"

expect_equal "the Debian package is named after the project version" \
    "tormel-calvane_${version}_amd64.deb" "$(basename "$deb")"
expect_equal "the archive is named after the project version" \
    "TormelCalvane-${version}-linux-x86_64.tar.gz" "$(basename "$archive")"
expect_equal "the package's Version field is the project version" "$version" "$(dpkg-deb -f "$deb" Version)"

# Paths that must be in the package (a table: each line one path under /usr).
wanted="bin/tormel-calvane
bin/tormel-render
lib/vst3/Tormel Calvane.vst3/Contents/x86_64-linux/Tormel Calvane.so
lib/vst3/Tormel Calvane.vst3/Contents/Resources/moduleinfo.json
lib/lv2/Tormel Calvane.lv2/manifest.ttl
lib/lv2/Tormel Calvane.lv2/libTormel Calvane.so
share/applications/tormel-calvane.desktop
share/icons/hicolor/scalable/apps/tormel-calvane.svg
share/man/man1/tormel-render.1.gz
share/man/man1/tormel-calvane.1.gz
share/doc/tormel-calvane/README.md
share/doc/tormel-calvane/copyright
share/doc/tormel-calvane/changelog.gz
share/doc/tormel-calvane/docs/guide.md
share/doc/tormel-calvane/docs/editor-simple.png"
deb_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./usr/||p' | grep -v -e '/$' -e '^$' | sort)
while IFS= read -r path; do
    expect "the package holds /usr/$path" grep -qxF "$path" <<< "$deb_files"
done <<< "$wanted"
expect "nothing outside /usr" test -z "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -vE '^\./(usr/.*)?$' || true)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "      Depends: $depends"
for library in libc6 libstdc++6 libasound2 libfreetype6; do
    expect "Depends (computed by dpkg-shlibdeps) names $library" grep -qE "(^|, )${library//+/\\+}( |,|$)" <<< "$depends"
done

# The installed tree, unpacked: binaries and text.
dpkg-deb -x "$deb" "$work/deb"
elves=$(find "$work/deb" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print)
expect_equal "four ELF binaries: two programs, two plug-in modules" 4 "$(grep -c . <<< "$elves")"
while IFS= read -r elf; do
    name="${elf#"$work/deb"}"
    expect "$name has no RPATH or RUNPATH" test -z "$(readelf -d "$elf" | grep -E 'RPATH|RUNPATH' || true)"
    expect "$name is stripped" test -z "$(readelf -S "$elf" | grep -E '\.symtab|\.debug_' || true)"
done <<< "$elves"
for tree in "$source_dir" "$(readlink -f "$source_dir")" "$build_dir"; do
    expect "no installed file names $tree" test -z "$(grep -rlF "$tree" "$work/deb" || true)"
done

# The archive: the same files under its top folder, and its install scripts.
top="TormelCalvane-${version}-linux-x86_64"
archive_files=$(tar -tzf "$archive" | grep -v '/$' | sort)
expect_equal "the archive holds the package's files under $top/, plus install.sh and uninstall.sh" \
    "$(printf '%s\n' "$deb_files" install.sh uninstall.sh | sed "s|^|$top/|" | sort)" "$archive_files"

# lintian's verdict; its full output goes to the log.
lintian_log="$work/lintian.txt"
lintian_status=0
lintian --info --display-info "$deb" > "$lintian_log" 2>&1 || lintian_status=$?
sed 's/^/      /' "$lintian_log"
expect "lintian reports no errors" test "$lintian_status" -eq 0 -a -z "$(grep '^E:' "$lintian_log" || true)"

finish
