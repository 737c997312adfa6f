# Cross-builds for 64-bit Windows on Debian: clang 14 and lld targeting x86_64-w64-mingw32, with
# mingw-w64 12's headers and import libraries and GCC 12's libgcc and libstdc++ as the sysroot
# (scripts/windows/fetch.sh unpacks it into the cache). scripts/build-windows.sh passes:
#   TORMEL_WINDOWS_SYSROOT   the unpacked toolchain's usr folder
#   TORMEL_WINDOWS_DEPS      the prefix of the cross-built libraries (scripts/windows/deps.sh)
#   TORMEL_WINDOWS_EMULATOR  the Wine wrapper that runs the built programs (JUCE's VST3 manifest
#                            helper at build time, the tests through CTest)

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_VERSION 10.0)
set (CMAKE_SYSTEM_PROCESSOR AMD64)

# Try-compiles (and JUCE's nested helper builds) see these too.
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TORMEL_WINDOWS_SYSROOT TORMEL_WINDOWS_DEPS TORMEL_WINDOWS_EMULATOR)

set (_tormel_target x86_64-w64-mingw32)
set (CMAKE_C_COMPILER clang-14)
set (CMAKE_CXX_COMPILER clang++-14)
set (CMAKE_C_COMPILER_TARGET ${_tormel_target})
set (CMAKE_CXX_COMPILER_TARGET ${_tormel_target})
set (CMAKE_RC_COMPILER llvm-windres-14)
set (CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set (CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")
set (CMAKE_SYSROOT "${TORMEL_WINDOWS_SYSROOT}")

# libstdc++ keeps its thread-locals in emutls; everything must agree with it. The runtime is linked
# statically (a plug-in that needs a runtime DLL fails to load where it is missing). Type names are
# compared by content, so a type_info made in the plug-in matches the host's.
set (_tormel_flags "-femulated-tls -D__GXX_TYPEINFO_EQUALITY_INLINE=0")
set (CMAKE_C_FLAGS_INIT "${_tormel_flags}")
set (CMAKE_CXX_FLAGS_INIT "${_tormel_flags}")
set (_tormel_link_flags "-fuse-ld=lld -static -static-libgcc -static-libstdc++")
set (CMAKE_RC_FLAGS_INIT "--target=pe-x86-64 -I ${TORMEL_WINDOWS_SYSROOT}/x86_64-w64-mingw32/include")

# The cross-built libraries stand where a Linux build finds the system's: searched by default.
if (TORMEL_WINDOWS_DEPS)
    set (CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${TORMEL_WINDOWS_DEPS}/include")
    set (CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${TORMEL_WINDOWS_DEPS}/include")
    string (APPEND _tormel_link_flags " -L${TORMEL_WINDOWS_DEPS}/lib")
endif ()
set (CMAKE_EXE_LINKER_FLAGS_INIT "${_tormel_link_flags}")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${_tormel_link_flags}")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${_tormel_link_flags}")

# winpthread carries libstdc++'s threads.
set (CMAKE_C_STANDARD_LIBRARIES "-lwinpthread" CACHE STRING "")
set (CMAKE_CXX_STANDARD_LIBRARIES "-lwinpthread" CACHE STRING "")

set (CMAKE_FIND_ROOT_PATH "${TORMEL_WINDOWS_DEPS}" "${TORMEL_WINDOWS_SYSROOT}/x86_64-w64-mingw32")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if (TORMEL_WINDOWS_EMULATOR)
    set (CMAKE_CROSSCOMPILING_EMULATOR "${TORMEL_WINDOWS_EMULATOR}")
endif ()
