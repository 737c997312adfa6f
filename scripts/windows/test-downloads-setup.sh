# The installer (sourced by test-downloads.sh, in its fresh Wine prefix, now Windows 10): silent
# install, what it put where, the uninstall key, the installed tormel-render.exe finding the plug-in
# by itself, installing again and over an older version, and the silent uninstall.

program_dir='C:\Program Files\Tormel\Tormel Calvane'
installed_bundle="$drive/Program Files/Common Files/VST3/$name.vst3"
installed_programs="$drive/Program Files/Tormel/$name"

# What an installation adds to the prefix's folders: the bundle as in the zip, the programs' folder
# and the Start-menu entry; nothing in the 32-bit folders, nothing anywhere else.
expected_added="$(
    echo "./Program Files/Common Files/VST3"
    (cd "$zip_top" && find "$name.vst3" | sed 's|^|./Program Files/Common Files/VST3/|')
    echo "./Program Files/Tormel"
    echo "./Program Files/Tormel/$name"
    for file in CHANGELOG.txt LICENSE.txt README.txt "$name.exe" tormel-render.exe uninstall.exe; do
        echo "./Program Files/Tormel/$name/$file"
    done
    echo "./ProgramData/Microsoft/Windows/Start Menu/Programs/$name.lnk")"
expected_added="$(LC_ALL=C sort <<< "$expected_added")"

added() { comm -13 <(echo "$1") <(echo "$2"); }
removed() { comm -23 <(echo "$1") <(echo "$2"); }
tormel_keys() { uninstall_keys | grep -i '^HKEY.*tormel' || true; }

before="$(listing)"
keys_before="$(uninstall_keys)"
expect_equal "the silent install ends with exit code 0" 0 "$(run_silently "$setup")"
installed="$(listing)"
echo "      installed:"
added "$before" "$installed" | sed 's/^/        /'
expect_equal "it adds exactly the bundle to the 64-bit Common Files\\VST3, the programs to Program Files\\Tormel and the Start-menu entry" \
    "$expected_added" "$(added "$before" "$installed")"
expect_equal "it removes nothing" "" "$(removed "$before" "$installed")"
expect "the Start-menu entry starts the installed Standalone" \
    grep -qaF "$program_dir\\$name.exe" "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$name.lnk"

expect_equal "one uninstall key, in the 64-bit view" "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" "$(tormel_keys)"
expect_equal "the key's name, publisher and version" "$name|Tormel|$version" \
    "$(key_value DisplayName)|$(key_value Publisher)|$(key_value DisplayVersion)"
expect_equal "the key's uninstaller is the installed one, silent with /S" \
    "\"$program_dir\\uninstall.exe\"|\"$program_dir\\uninstall.exe\" /S" "$(key_value UninstallString)|$(key_value QuietUninstallString)"
installed_kb=$(( $(find "$installed_bundle" "$installed_programs" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') / 1024 ))
estimated_kb=$(( $(key_value EstimatedSize) ))
expect "the key's size, $estimated_kb KB, is what was installed ($installed_kb KB)" \
    test "$estimated_kb" -ge $(( installed_kb - 2 )) -a "$estimated_kb" -le $(( installed_kb + 2 ))
settle
expect "the prefix's registry files name the product now (so the check after removal can see it)" \
    test -n "$(registry_mentions)"

expect "the installed bundle is the zip's, byte for byte" diff -r "$zip_top/$name.vst3" "$installed_bundle"
for program in "$name.exe" tormel-render.exe; do
    expect "the installed $program is the zip's, byte for byte" cmp -s "$zip_top/$program" "$installed_programs/$program"
done

if render_demo "$work/render-installed" "$program_dir\\tormel-render.exe"; then
    ok "the installed tormel-render.exe renders the demo with no --plugin"
else
    bad "the installed tormel-render.exe renders the demo with no --plugin"
    sed 's/^/      /' "$work/render-installed.txt"
fi
expect "... through the installed plug-in, found by itself" \
    grep -qxF "Rendered through C:\\Program Files\\Common Files\\VST3\\$name.vst3" "$work/render-installed.txt"
expect "... into the same file as the zip's bundle gives" cmp -s "$work/render-zip/demo.wav" "$work/render-installed/demo.wav"
linux_render="$repo_root/build/release/tools/tormel-render"
if [ -x "$linux_render" ]; then
    mkdir -p "$work/render-linux"
    (cd "$work/render-linux" && "$linux_render" demo.wav >/dev/null 2>&1) || true
    expect "... and the same file as the Linux build's tormel-render gives, to the bit" \
        cmp -s "$work/render-linux/demo.wav" "$work/render-installed/demo.wav"
else
    skip "comparing with the Linux build's render: no $linux_render (scripts/build.sh)"
fi

expect_equal "installing the same version again ends with exit code 0" 0 "$(run_silently "$setup")"
expect_equal "... and leaves exactly a fresh installation" "$installed" "$(listing)"

# The silent uninstall, as a deployment tool runs it: the key's own command.
uninstall_and_compare()
{
    expect_equal "the silent uninstall ($1) ends with exit code 0" 0 "$(run_silently "$program_dir\\uninstall.exe")"
    local after
    after="$(listing)"
    echo "      removed:"
    removed "$installed" "$after" | sed 's/^/        /'
    expect_equal "... and the prefix's folders list exactly as before the install" "$before" "$after"
    expect_equal "... and the uninstall keys (64- and 32-bit views) as before" "$keys_before" "$(uninstall_keys)"
    settle
    expect_equal "... and no registry file names the product" "" "$(registry_mentions)"
}
uninstall_and_compare "after installing twice"

# An older version with a file this one no longer has: the same installer script, an older version
# number and one more file in the bundle. Installing this version over it leaves exactly a fresh
# installation of this version.
older="0.0.1"
older_nsh="$work/older.nsh"
if [ -f "$win_build/package/installer.nsh" ]; then
    sed -e "s/^!define PRODUCT_VERSION .*/!define PRODUCT_VERSION \"$older\"/" \
        -e "s|^!define OUTFILE .*|!define OUTFILE \"$work/older-setup.exe\"|" \
        -e "/^!macro INSTALL_BUNDLE/a\\    SetOutPath \"\$COMMONFILES64\\\\VST3\\\\$name.vst3\\\\Contents\"\\n    File \"/oname=retired.txt\" \"$zip_top/INSTALL.txt\"" \
        -e "/^!macro UNINSTALL_BUNDLE/a\\    Delete \"\$COMMONFILES64\\\\VST3\\\\$name.vst3\\\\Contents\\\\retired.txt\"" \
        "$win_build/package/installer.nsh" > "$older_nsh"
fi
if [ -f "$older_nsh" ] && makensis -NOCD -V2 "-XSetCompressor /FINAL zlib" "-DPRODUCT_NSH=$older_nsh" \
        "$repo_root/packaging/windows/installer.nsi" > "$work/older-makensis.log" 2>&1; then
    expect_equal "an older version ($older) installs" 0 "$(run_silently "$work/older-setup.exe")"
    expect_equal "... with its version in the key and its own file in the bundle" "$older|yes" \
        "$(key_value DisplayVersion)|$(test -f "$installed_bundle/Contents/retired.txt" && echo yes)"
    expect_equal "this version installs over it" 0 "$(run_silently "$setup")"
    expect_equal "... and leaves exactly a fresh installation of this version" "$installed|$version" "$(listing)|$(key_value DisplayVersion)"
    expect_equal "... with one uninstall key" "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" "$(tormel_keys)"
    uninstall_and_compare "after the upgrade"
else
    bad "cannot make an older installer from $win_build/package/installer.nsh (scripts/package-windows.sh's; log: $work/older-makensis.log)"
fi
