#!/usr/bin/env bash
# Builds the Release plug-in if needed and makes what a guitarist installs without building:
#   dist/tormel-calvane_<version>_amd64.deb            the Debian package (VST3, LV2, Standalone,
#                                                      tormel-render, docs)
#   dist/TormelCalvane-<version>-linux-x86_64.tar.gz   the same files for a per-user install
#                                                      (install.sh, uninstall.sh)
# Both come from CPack in build/release (TORMEL_BUILD_DIR names another folder under build/).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

dir="${TORMEL_BUILD_DIR:-release}"

"$repo_root/scripts/setup.sh"
configure "$dir" -DCMAKE_BUILD_TYPE=Release "-DTORMEL_PLUGIN_FORMATS=VST3;Standalone;LV2"
build "$dir" --target TormelCalvane_VST3 TormelCalvane_LV2 TormelCalvane_Standalone tormel-render

packages="$repo_root/build/$dir/packages"
rm -rf "$packages"
(cd "$repo_root/build/$dir" && cpack --config CPackConfig.cmake)

mkdir -p "$repo_root/dist"
for file in "$packages"/*.deb "$packages"/*.tar.gz; do
    cp "$file" "$repo_root/dist/"
    echo "package.sh: dist/$(basename "$file")"
done
