#!/usr/bin/env bash
# The Debian package in a clean Debian 12 root (clean-root.sh), the way a user installs it: apt
# resolves the package's Depends and nothing else is added, so a dependency the package forgot to
# declare shows up here. Then, in that root: tormel-render renders the demo through the installed
# VST3, found by itself; the project's info tool (copied in for this check only) loads the bundle
# from /usr/lib/vst3 and sees its 37 parameters; lv2info (lilv-utils, added after the other checks
# and only for this one) lists the LV2; and dpkg -r leaves no file of the package behind.
#   clean-root-install.sh PACKAGES_DIR INFO_TOOL WORK_DIR
# Exit status 77 (skipped) when this machine cannot make the root or is not allowed to chroot.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/checks.sh"

packages="$1" info_tool="$2" work="$3"
find_packages "$packages"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing into a clean root needs root (chroot, mounts)"
    exit 77
fi
status=0
tarball=$("$here/clean-root.sh") || status=$?
if [ "$status" -ne 0 ]; then
    echo "SKIPPED: no clean Debian 12 root could be made on this machine"
    exit "$status"
fi
echo "      clean root: $tarball"

root="$work/root"
apt_cache="$(dirname "$tarball")/apt-archives"
cleanup()
{
    for mount in "$root/var/cache/apt/archives" "$root/proc"; do
        mountpoint -q "$mount" && umount "$mount"
    done
    rm -rf "$root"
}
trap cleanup EXIT
cleanup
mkdir -p "$root" "$apt_cache"
tar -xf "$tarball" -C "$root"
mount -t proc proc "$root/proc"
# Downloaded packages are kept between runs, outside the clone.
mount --bind "$apt_cache" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
cp "$info_tool" "$root/tmp/tormel_plugin_info"

in_root()
{
    chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

install_log="$work/apt-install.txt"
if in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" > "$install_log" 2>&1; then
    ok "apt installs the package and its Depends (no Recommends)"
else
    bad "apt installs the package and its Depends (no Recommends)"
    sed 's/^/      /' "$install_log"
fi
grep -E '^(Unpacking|Setting up) ' "$install_log" | sed 's/^/      /' | head -n 60 || true

render=$(in_root sh -c 'cd /tmp && tormel-render demo.wav' 2>&1) || true
echo "$render" | sed 's/^/      /'
# /lib is /usr/lib on Debian 12 (merged /usr): the tool may name the bundle either way.
expect "tormel-render renders the demo through the installed VST3, found by itself" \
    grep -qE "Rendered through (/usr)?/lib/vst3/Tormel Calvane\.vst3" <<< "$render"
# Ten seconds of stereo 32-bit float at 48 kHz, and its picture.
expect "the demo WAV holds ten seconds of stereo float audio" test "$(stat -c %s "$root/tmp/demo.wav")" -gt 3840000
expect "the demo picture is a PNG" grep -q "PNG image data" <<< "$(file "$root/tmp/demo.png")"

info=$(in_root /tmp/tormel_plugin_info "/usr/lib/vst3/Tormel Calvane.vst3" 2>&1) || true
expect "JUCE's VST3 hosting loads /usr/lib/vst3/Tormel Calvane.vst3" grep -qx "Name:      Tormel Calvane" <<< "$info"
# The plug-in's 37 parameters and the "Bypass" parameter the VST3 wrapper adds.
expect "and sees its 37 parameters and the wrapper's Bypass" grep -qx "Parameters: 38" <<< "$info"

echo "      adding lilv-utils to the root for the LV2 check only"
in_root apt-get install -y -q --no-install-recommends lilv-utils > "$work/apt-lilv.txt" 2>&1 ||
    bad "apt installs lilv-utils in the root (see $work/apt-lilv.txt)"
lv2=$(in_root lv2info "https://tormel.invalid/plugins/calvane" 2>&1) || true
echo "$lv2" | head -n 12 | sed 's/^/      /'
expect "lv2info finds the LV2 in /usr/lib/lv2 by its URI" grep -qE "^[[:space:]]*Bundle:[[:space:]]+file:///usr/lib/lv2/Tormel%20Calvane\.lv2/$" <<< "$lv2"
expect "lv2info reads its name" grep -qE "^[[:space:]]*Name:[[:space:]]+Tormel Calvane$" <<< "$lv2"

package_paths=$(in_root dpkg -L tormel-calvane || true)
expect "dpkg -L lists the installed package" test -n "$package_paths"
in_root dpkg -r tormel-calvane > "$work/dpkg-remove.txt" 2>&1 || bad "dpkg -r tormel-calvane (see $work/dpkg-remove.txt)"
left=""
while IFS= read -r path; do
    [ "$path" != "/." ] && [ -e "$root$path" ] || continue
    # Folders other packages own too (/usr/bin, /usr/share/man/man1, ...) stay, as they must.
    [ -d "$root$path" ] && in_root dpkg-query -S "$path" > /dev/null 2>&1 && continue
    left+="$path"$'\n'
done <<< "$package_paths"
expect_equal "dpkg -r leaves no file or folder of the package behind" "" "${left%$'\n'}"

finish
