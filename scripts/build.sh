#!/usr/bin/env bash
# Builds the plug-in (Release) as VST3, LV2 and Standalone, installs it for the current user, shows
# what a host sees of it and renders the demo through it.
#   scripts/build.sh            set up, build, install the VST3 into ~/.vst3 and the LV2 into ~/.lv2,
#                               print the hosted plug-in's details, render the demo phrase to
#                               ~/TormelCalvane-demo.wav and ~/TormelCalvane-demo.png
#   scripts/build.sh --no-install
# TORMEL_BUILD_DIR names the build folder under build/ (default: release).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

install=1
[ "${1:-}" = "--no-install" ] && install=0
dir="${TORMEL_BUILD_DIR:-release}"

"$repo_root/scripts/setup.sh"
configure "$dir" -DCMAKE_BUILD_TYPE=Release "-DTORMEL_PLUGIN_FORMATS=VST3;Standalone;LV2"
build "$dir" --target TormelCalvane_VST3 TormelCalvane_LV2 TormelCalvane_Standalone tormel_plugin_info tormel-render

artefacts="$repo_root/build/$dir/TormelCalvane_artefacts/Release"
bundle="$artefacts/VST3/Tormel Calvane.vst3"
lv2="$artefacts/LV2/Tormel Calvane.lv2"
standalone="$artefacts/Standalone/Tormel Calvane"

if [ "$install" -eq 1 ]; then
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    rm -rf "$HOME/.vst3/Tormel Calvane.vst3" "$HOME/.lv2/Tormel Calvane.lv2"
    cp -r "$bundle" "$HOME/.vst3/"
    cp -r "$lv2" "$HOME/.lv2/"
    bundle="$HOME/.vst3/Tormel Calvane.vst3"
    echo "Installed: $bundle"
    echo "Installed: $HOME/.lv2/Tormel Calvane.lv2"
else
    echo "Built: $bundle"
    echo "Built: $lv2"
fi
echo "Standalone application (not installed, run it from here): $standalone"

"$repo_root/build/$dir/tools/tormel_plugin_info" "$bundle"

echo
demo="$HOME/TormelCalvane-demo.wav"
rm -f "$demo" "${demo%.wav}.png" # the tool never writes the demo over an existing file
"$repo_root/build/$dir/tools/tormel-render" --plugin "$bundle" "$demo"
echo "Demo written: $demo and ${demo%.wav}.png"
