# The Debian mirror the machine already uses, read from its own apt sources (deb822 or one-line
# form), for the private apt configurations that fetch JUCE, the Windows toolchain and the VST3 SDK
# (sourced). debian_mirror prints it, or nothing and fails when the sources name none.
debian_mirror()
{
    local uri
    uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
            | awk '{print $2}' | grep -v -- '-security' | grep -i debian | head -n 1 || true)
    if [ -z "$uri" ]; then
        uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
                | awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
                | grep -v -- '-security' | grep -i debian | head -n 1 || true)
    fi
    [ -n "$uri" ] || return 1
    echo "$uri"
}
