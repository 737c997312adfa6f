#!/usr/bin/env bash
# Prints the path of a tarball holding a minimal Debian 12 root (apt and what it needs, nothing
# else), made with mmdebstrap from this machine's own apt sources, and makes it first when needed.
# The tarball is kept outside the clone (~/.cache/tormel-calvane-roots) under a name made of the
# day and a hash of the inputs: repeated runs on one day reuse it, and its package lists are never
# more than a day old, so apt in the root still finds what they name.
# Exit status 77 when no root can be made here (mmdebstrap missing or the mirror out of reach).
set -euo pipefail

cache="${TORMEL_ROOTS_CACHE:-$HOME/.cache/tormel-calvane-roots}"
suite=bookworm
variant=apt

sources=$(ls /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true)
if [ -z "$sources" ]; then
    echo "clean-root: no apt sources on this machine to bootstrap from" >&2
    exit 77
fi
if ! command -v mmdebstrap >/dev/null; then
    echo "clean-root: mmdebstrap is not installed (scripts/setup.sh installs it)" >&2
    exit 77
fi

inputs=$( (echo "$suite $variant"; cat $sources) | sha256sum | cut -c1-12)
tarball="$cache/$suite-$variant-$(date +%Y%m%d)-$inputs.tar"

if [ ! -f "$tarball" ] || [ ! -s "$tarball" ]; then
    mkdir -p "$cache"
    # Roots of earlier days are stale: their package lists name versions the mirror dropped.
    find "$cache" -maxdepth 1 -name "$suite-$variant-*.tar" ! -name "$(basename "$tarball")" -exec rm -rf {} +
    log="$cache/mmdebstrap.log"
    mirrors=()
    for s in $sources; do mirrors+=("$s"); done
    echo "clean-root: bootstrapping a minimal $suite root (a few minutes, once a day)" >&2
    partial="${tarball%.tar}.partial.tar"
    if ! mmdebstrap --variant="$variant" --format=tar --skip=cleanup/apt/lists --quiet \
            "$suite" "$partial" "${mirrors[@]}" >"$log" 2>&1; then
        rm -f "$partial"
        echo "clean-root: mmdebstrap could not make the root (no package access?); see $log:" >&2
        tail -n 5 "$log" >&2
        exit 77
    fi
    mv "$partial" "$tarball"
fi

echo "$tarball"
