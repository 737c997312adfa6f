# Sourced by the scripts that start Windows programs under Wine:
#   source scripts/windows/wine-loader.sh /usr/lib/wine/wine64
# sets wine_loader, the command that starts one: the given wine64 with the kernel's address
# randomisation turned off for it and whatever it starts, where the machine allows that.
#
# Why: Debian builds Wine 8 without Wine's preloader, so Wine reserves the fixed places Windows
# programs expect only after the C library's heap is up, and the kernel here (6.18, x86-64) starts
# that heap anywhere in the gigabyte above wine64's fixed address (0x7d000000). About one start in
# five thousand (2 of 11,000 here), the heap covers 0x7ffe0000, the page of Windows' shared user data:
# Wine then ends with status 1 before the program runs, with no output at all (its one message,
# "failed to map the shared user data: c0000018", shows only with WINEDEBUG=err+virtual). A heap
# grown over that page on purpose gives the same end every time. Without randomisation the heap
# starts right after wine64, about 48 MB below that page. A sandbox that refuses the personality
# leaves Wine as it is.
wine_loader=("$1")
if setarch "$(uname -m)" -R true 2>/dev/null; then
    wine_loader=(setarch "$(uname -m)" -R "$1")
fi
