#!/usr/bin/env bash
# Installs Tormel Calvane for the current user from this unpacked archive, no root needed:
#   the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2, tormel-calvane and tormel-render into
#   ~/.local/bin, with the desktop entry, icon and man pages under ~/.local/share.
# What it puts there (and the folders it had to make) is listed in
# ~/.local/share/tormel-calvane/installed-files, which uninstall.sh reads to remove exactly that.
# Running it again replaces the installed files with this archive's.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
state="${HOME:-}/.local/share/tormel-calvane"
manifest="$state/installed-files"

fail()
{
    echo "install.sh: $*" >&2
    exit 1
}

# sudo keeps the caller's HOME: files written there would belong to root and be out of the
# user's reach. Only the owner of a home installs into it.
check_home()
{
    [ -n "${HOME:-}" ] && [ -d "$HOME" ] || fail "HOME is not set to a folder"
    local owner
    owner=$(stat -c %u "$HOME")
    [ "$owner" = "$(id -u)" ] ||
        fail "$HOME belongs to $(stat -c %U "$HOME"), not to $(id -un): run this as that user, without sudo"
}

# Adds "kind path" to the list once, however often the script runs.
record()
{
    grep -qxF "$1 $2" "$manifest" 2>/dev/null || echo "$1 $2" >> "$manifest"
}

# Makes a folder and each missing parent, listing those it made (outermost first) so that an
# uninstall can take them away again when nothing else is left in them.
make_folder()
{
    local missing=() dir="$1"
    while [ ! -d "$dir" ]; do
        missing=("$dir" "${missing[@]}")
        dir="$(dirname "$dir")"
    done
    for dir in "${missing[@]}"; do
        mkdir "$dir"
        record dir "$dir"
        echo "made folder $dir"
    done
}

# Copies a file or bundle from the archive to its place in the home and lists it.
put()
{
    local source="$here/$1" target="$2"
    [ -e "$source" ] || fail "$source is missing: is this the unpacked archive?"
    make_folder "$(dirname "$target")"
    local verb=installed
    if [ -e "$target" ]; then
        verb=replaced
        rm -rf "$target"
    fi
    cp -R "$source" "$target"
    record "$( [ -d "$target" ] && echo bundle || echo file )" "$target"
    echo "$verb $target"
}

check_home
if [ ! -f "$manifest" ]; then
    # The list's own folder is made before the list exists: note it by hand.
    created=()
    dir="$state"
    while [ ! -d "$dir" ]; do
        created=("$dir" "${created[@]}")
        dir="$(dirname "$dir")"
    done
    mkdir -p "$state"
    : > "$manifest"
    for dir in "${created[@]}"; do
        record dir "$dir"
        echo "made folder $dir"
    done
fi

bin="$HOME/.local/bin"
share="$HOME/.local/share"
put "lib/vst3/Tormel Calvane.vst3" "$HOME/.vst3/Tormel Calvane.vst3"
put "lib/lv2/Tormel Calvane.lv2" "$HOME/.lv2/Tormel Calvane.lv2"
put bin/tormel-calvane "$bin/tormel-calvane"
put bin/tormel-render "$bin/tormel-render"
put share/man/man1/tormel-calvane.1.gz "$share/man/man1/tormel-calvane.1.gz"
put share/man/man1/tormel-render.1.gz "$share/man/man1/tormel-render.1.gz"
put share/icons/hicolor/scalable/apps/tormel-calvane.svg "$share/icons/hicolor/scalable/apps/tormel-calvane.svg"
put share/applications/tormel-calvane.desktop "$share/applications/tormel-calvane.desktop"
# The menu entry starts the program by its full path: ~/.local/bin is not on every PATH.
sed -i "s|^Exec=tormel-calvane$|Exec=$bin/tormel-calvane|" "$share/applications/tormel-calvane.desktop"
put uninstall.sh "$state/uninstall.sh"

record list "$manifest"
echo "Tormel Calvane is installed for $(id -un). DAWs find the VST3 in ~/.vst3 and the LV2 in ~/.lv2."
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; add it to run tormel-render and tormel-calvane by name." ;;
esac
echo "To remove it: $state/uninstall.sh (or uninstall.sh in this folder)."
