# The portable zip (sourced by test-downloads.sh, in its fresh Wine prefix): the listed files, the
# products exactly as built, the install note, and the demo rendered through the zip's own bundle.

zip_listing="$(unzip -Z1 "$zip_file" | LC_ALL=C sort)"
expected_zip="$(LC_ALL=C sort <<LIST
$base/
$base/CHANGELOG.txt
$base/INSTALL.txt
$base/LICENSE.txt
$base/README.txt
$base/$name.exe
$base/$name.vst3/
$base/$name.vst3/Contents/
$base/$name.vst3/Contents/Resources/
$base/$name.vst3/Contents/Resources/moduleinfo.json
$base/$name.vst3/Contents/x86_64-win/
$base/$name.vst3/Contents/x86_64-win/$name.vst3
$base/tormel-render.exe
LIST
)"
expect_equal "the zip holds the bundle, the two programs and the four texts, under one folder" \
    "$expected_zip" "$zip_listing"

mkdir -p "$work/zip"
unzip -q "$zip_file" -d "$work/zip"
zip_top="$work/zip/$base"
expect "the zip's bundle is the build's, byte for byte" diff -r "$products/$name.vst3" "$zip_top/$name.vst3"
for program in "$name.exe" tormel-render.exe; do
    expect "the zip's $program is the build's, byte for byte" cmp -s "$products/$program" "$zip_top/$program"
done
expect "the install note names C:\\Program Files\\Common Files\\VST3\\" \
    grep -qF 'C:\Program Files\Common Files\VST3\' "$zip_top/INSTALL.txt"
expect "the changelog's newest entry is version $version" grep -q "^tormel-calvane ($version)" "$zip_top/CHANGELOG.txt"
expect "the texts have Windows line ends" grep -q $'\r$' "$zip_top/README.txt"

# Renders the demo in a scratch folder; the log keeps the tool's report.
render_demo()
{
    local folder="$1"; shift
    mkdir -p "$folder"
    local status=0
    (cd "$folder" && win "$@" demo.wav >"$folder.log" 2>&1) || status=$?
    tr -d '\r' < "$folder.log" > "$folder.txt"
    return "$status"
}

zip_bundle="$(windows_path "$zip_top/$name.vst3")"
if render_demo "$work/render-zip" "$zip_top/tormel-render.exe" --plugin "$zip_bundle"; then
    ok "the zip's tormel-render.exe renders the demo through the zip's bundle"
else
    bad "the zip's tormel-render.exe renders the demo through the zip's bundle"
    sed 's/^/      /' "$work/render-zip.txt"
fi
expect "... and says it rendered through that bundle" grep -qxF "Rendered through $zip_bundle" "$work/render-zip.txt"
expect "... into a WAV file of 10 s of stereo 32-bit float" \
    grep -qF "(stereo, 32-bit float, 10.000 s)" "$work/render-zip.txt"
expect "... that is not silent" grep -qE '^  output level peak -[0-9]+\.[0-9]+ dBFS' "$work/render-zip.txt"
