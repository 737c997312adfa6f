#!/usr/bin/env bash
# The per-user archive as a user works it, in a scratch home that already holds someone else's
# plug-in and program: install.sh twice, the installed tormel-render finding the plug-in in ~/.vst3
# by itself, uninstall.sh once (the home then lists exactly as before) and again (a no-op), and
# both scripts refusing a home that belongs to another user.
#   archive.sh PACKAGES_DIR WORK_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

packages="$1" work="$2"
find_packages "$packages"
rm -rf "$work" && mkdir -p "$work/unpacked" "$work/home"
tar -xzf "$archive" -C "$work/unpacked"
top=$(ls -d "$work"/unpacked/TormelCalvane-*)
home="$work/home"

# Someone else's things, which neither script may touch.
mkdir -p "$home/.vst3/Other.vst3" "$home/.local/bin" "$home/.config"
echo other > "$home/.vst3/Other.vst3/module"
echo other > "$home/.local/bin/other-tool"
echo setting > "$home/.config/settings"

listing()
{
    (cd "$home" && find . | sort)
}

as_user()
{
    env -i HOME="$home" PATH=/usr/bin:/bin "$@"
}

before=$(listing)

first=$(as_user "$top/install.sh")
echo "$first" | sed 's/^/      /'
after_first=$(listing)
second=$(as_user "$top/install.sh")
expect_equal "a second install leaves the same files" "$after_first" "$(listing)"
expect "the second install says it replaced the programs" grep -q "^replaced $home/.local/bin/tormel-render$" <<< "$second"
expect "the first install says where the VST3 went" grep -q "^installed $home/.vst3/Tormel Calvane.vst3$" <<< "$first"

for path in ".vst3/Tormel Calvane.vst3/Contents/x86_64-linux/Tormel Calvane.so" ".lv2/Tormel Calvane.lv2/manifest.ttl" \
            .local/bin/tormel-calvane .local/bin/tormel-render .local/share/applications/tormel-calvane.desktop \
            .local/share/man/man1/tormel-render.1.gz .local/share/icons/hicolor/scalable/apps/tormel-calvane.svg; do
    expect "installed: ~/$path" test -s "$home/$path"
done
expect "the menu entry starts the installed program by its path" \
    grep -qxF "Exec=$home/.local/bin/tormel-calvane" "$home/.local/share/applications/tormel-calvane.desktop"

render=$(cd "$work" && as_user "$home/.local/bin/tormel-render" --print-parameters 2>&1 || true)
expect "the installed tormel-render finds the plug-in in ~/.vst3 and lists 37 parameters" \
    test "$(grep -cE '^  [a-zA-Z]' <<< "$render")" -eq 37

removal=$(as_user "$top/uninstall.sh")
echo "$removal" | sed 's/^/      /'
expect_equal "after uninstall.sh the home lists exactly as before the install" "$before" "$(listing)"
expect "someone else's plug-in is untouched" grep -qx other "$home/.vst3/Other.vst3/module"
again=$(as_user "$top/uninstall.sh")
expect "a second uninstall.sh finds nothing to remove" grep -q "^Nothing to remove" <<< "$again"
expect_equal "and changes nothing" "$before" "$(listing)"

# A home of another user (sudo keeps the caller's HOME): both scripts stop before writing.
if [ "$(id -u)" -eq 0 ]; then
    foreign="$work/foreign-home"
    mkdir -p "$foreign" && chown nobody "$foreign"
    for script in install.sh uninstall.sh; do
        status=0
        message=$(env -i HOME="$foreign" PATH=/usr/bin:/bin "$top/$script" 2>&1) || status=$?
        expect "$script refuses another user's home" test "$status" -eq 1
        expect "$script says why" grep -q "belongs to nobody" <<< "$message"
    done
    expect "nothing was written there" test -z "$(ls -A "$foreign")"
else
    echo "skip: the foreign-home check needs root to give a folder to another user"
fi

finish
