# CPack settings for the two packages: the Debian package and the per-user archive (TGZ). The
# per-generator differences live in TormelCPackGenerators.cmake, which cpack reads for each one.

set (CPACK_PACKAGE_NAME "${TORMEL_PACKAGE_NAME}")
set (CPACK_PACKAGE_VENDOR "Tormel")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_CONTACT "Tormel <support@tormel.invalid>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "guitar effect plug-in (VST3, LV2, standalone)")
set (CPACK_PACKAGE_HOMEPAGE_URL "https://tormel.invalid")
set (CPACK_GENERATOR "DEB;TGZ")
set (CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set (CPACK_STRIP_FILES ON)
set (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set (CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/TormelCPackGenerators.cmake")

# The archive: TormelCalvane-<version>-linux-x86_64.tar.gz, one top folder of the same name.
string (TOLOWER "${CMAKE_SYSTEM_NAME}" _tormel_system)
set (CPACK_TORMEL_ARCHIVE_NAME "TormelCalvane-${PROJECT_VERSION}-${_tormel_system}-${CMAKE_SYSTEM_PROCESSOR}")

# The Debian package: tormel-calvane_<version>_<arch>.deb, its dependencies read from the binaries
# by dpkg-shlibdeps. JUCE opens the X11 libraries at run time, which no tool can read off the
# binaries: they are recommended (the Standalone and the editor need them; the plug-ins in a DAW
# and tormel-render do not).
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
# CPack takes the synopsis from the summary above and indents these lines itself (an empty line
# becomes Debian's " .").
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tormel Calvane is one effect chain for electric guitar: Sustain (a soft-knee
compressor with parallel blend), Lift (a clean boost with body and character),
Tape (biased saturation), Double (a wandering second voice) and Width, under
one Feel macro, with three presets and instances that link around a real amp.

This package holds the VST3 and LV2 plug-ins, the standalone application
tormel-calvane and tormel-render, which renders WAV files through the plug-in
offline.")

set (CPACK_COMPONENTS_ALL plugin archive)

include (CPack)
