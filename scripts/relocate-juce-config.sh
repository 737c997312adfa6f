#!/usr/bin/env bash
# Debian's JUCE CMake package hard-codes /usr paths and imports prebuilt helper programs that
# need a newer glibc than bookworm's. Point the package at the unpacked copy and drop the
# imported helpers, so JUCE builds its VST3/LV2 manifest helpers from source.
set -euo pipefail
root="$1"
config_dir=$(ls -d "$root"/usr/lib/*/cmake/JUCE-8.0.6 2>/dev/null | head -n 1)
[ -n "$config_dir" ] || { echo "relocate: no JUCE CMake config under $root" >&2; exit 1; }
grep -rl '/usr' "$config_dir" | while read -r f; do
    sed -i -e "s#\"/usr/#\"$root/usr/#g" -e "s#\([ ;(]\)/usr/#\1$root/usr/#g" "$f"
done
echo "relocate: $config_dir"
# The imported manifest helpers would clash with the ones JUCE builds from source.
sed -i -E 's@^(include\("\$\{CMAKE_CURRENT_LIST_DIR\}/(LV2|VST3)_HELPER\.cmake"\))@# dropped: \1@' "$config_dir/JUCEConfig.cmake"
rm -f "$config_dir"/LV2_HELPER*.cmake "$config_dir"/VST3_HELPER*.cmake
