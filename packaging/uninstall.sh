#!/usr/bin/env bash
# Removes the per-user install of Tormel Calvane: exactly the files, bundles and folders listed in
# ~/.local/share/tormel-calvane/installed-files by install.sh, and nothing else. A folder the
# install made is removed only when it is empty, so whatever else was put in it stays.
# Running it again, or with nothing installed, changes nothing.
set -euo pipefail

state="${HOME:-}/.local/share/tormel-calvane"
manifest="$state/installed-files"

fail()
{
    echo "uninstall.sh: $*" >&2
    exit 1
}

# sudo keeps the caller's HOME: only the owner of a home removes from it.
check_home()
{
    [ -n "${HOME:-}" ] && [ -d "$HOME" ] || fail "HOME is not set to a folder"
    local owner
    owner=$(stat -c %u "$HOME")
    [ "$owner" = "$(id -u)" ] ||
        fail "$HOME belongs to $(stat -c %U "$HOME"), not to $(id -un): run this as that user, without sudo"
}

check_home
if [ ! -f "$manifest" ]; then
    echo "Nothing to remove: no per-user install of Tormel Calvane is listed in $manifest."
    exit 0
fi

folders=()
while read -r kind path; do
    case "$path" in
        "$HOME"/*) ;;
        *) echo "left alone: $path is outside $HOME"; continue ;;
    esac
    case "$kind" in
        file | bundle)
            if [ -e "$path" ] || [ -L "$path" ]; then
                rm -rf -- "$path"
                echo "removed $path"
            fi
            ;;
        dir) folders=("$path" "${folders[@]}") ;; # innermost first
    esac
done < "$manifest"

rm -f -- "$manifest"
echo "removed $manifest"

for folder in "${folders[@]}"; do
    if [ -d "$folder" ]; then
        if rmdir -- "$folder" 2>/dev/null; then
            echo "removed folder $folder"
        else
            echo "kept folder $folder: other files are in it"
        fi
    fi
done
echo "Tormel Calvane is removed for $(id -un)."
