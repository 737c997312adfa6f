#!/usr/bin/env bash
# Ardour 7 (Debian's package) scans the VST3 bundle as the Debian package installs it. Run on this
# machine, not in the clean root (Ardour is far too heavy for it): the bundle comes out of the .deb
# into a scratch home's ~/.vst3, one of Ardour's default VST3 folders, and Ardour's own scanner
# indexes it there as it does at start-up. Skipped (77) when Ardour is not installed.
#   ardour-scan.sh PACKAGES_DIR WORK_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

packages="$1" work="$2"
find_packages "$packages"
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
    echo "SKIPPED: Ardour 7 is not installed (no $scanner); scripts/setup.sh installs it"
    exit 77
fi

rm -rf "$work" && mkdir -p "$work/home/.vst3"
dpkg-deb -x "$deb" "$work/deb"
cp -a "$work/deb/usr/lib/vst3/Tormel Calvane.vst3" "$work/home/.vst3/"
home="$work/home"
scan=$(env -i HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
           LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 10 120 \
           "$scanner" -f "$home/.vst3/Tormel Calvane.vst3" 2>&1) || bad "Ardour's scanner exits cleanly"
echo "$scan" | tail -n 5 | sed 's/^/      /'

index=$(find "$home/.cache" -name '*.v3i' | head -n 1)
expect "Ardour writes its index of the bundle" test -s "$index"
for attribute in 'name="Tormel Calvane"' 'vendor="Tormel"' "version=\"$(dpkg-deb -f "$deb" Version)\"" 'category="Fx|Dynamics"'; do
    expect "Ardour's index reads $attribute" grep -qF "$attribute" "${index:-/dev/null}"
done

finish
