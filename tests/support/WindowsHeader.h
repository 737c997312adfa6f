#pragma once

// <windows.h> as the test programs of the Windows build want it: without its min and max macros
// (they would break std::min and std::max) and without the rarely used parts. Windows only.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
