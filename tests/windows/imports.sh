#!/usr/bin/env bash
# Every shipped Windows binary loads only Windows' own DLLs: the C++ runtime, libgcc and winpthread
# are linked in, so nothing needs installing beside the plug-in (a missing runtime DLL is the classic
# reason a plug-in does not load on a user's machine). Reads each import table with objdump -p.
#   imports.sh binary...
set -uo pipefail

# Windows' system DLLs (present on every Windows 10), lower case.
system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll oleaut32.dll
 version.dll winmm.dll ws2_32.dll wininet.dll dbghelp.dll imm32.dll comdlg32.dll comctl32.dll d2d1.dll
 d3d11.dll dwrite.dll dxgi.dll dcomp.dll dwmapi.dll msvcrt.dll ksuser.dll setupapi.dll uiautomationcore.dll
 opengl32.dll glu32.dll avrt.dll shcore.dll uxtheme.dll crypt32.dll bcrypt.dll ntdll.dll winhttp.dll "

system_dlls=" $(echo $system_dlls) "

status=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "FAIL $binary: missing"
        status=1
        continue
    fi
    imports=$(objdump -p "$binary" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p' | tr 'A-Z' 'a-z' | sort -u)
    if [ -z "$imports" ]; then
        echo "FAIL $(basename "$binary"): no import table read"
        status=1
        continue
    fi
    foreign=""
    for dll in $imports; do
        case "$system_dlls" in
            *" $dll "*) ;;
            *) foreign="$foreign $dll" ;;
        esac
    done
    if [ -n "$foreign" ]; then
        echo "FAIL $(basename "$binary") needs DLLs that are not Windows':$foreign"
        status=1
    else
        echo "ok   $(basename "$binary"): $(echo $imports)"
    fi
done
exit $status
