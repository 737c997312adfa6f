# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE).
# The Debian package installs under /usr and leaves out the archive's install scripts; the archive
# holds the same tree under its top folder, with install.sh and uninstall.sh beside it.

# Component installs, grouped into one package, are how a generator takes only some components
# (and no stray install rule of a library the build pulls in).
set (CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set (CPACK_DEB_COMPONENT_INSTALL ON)
set (CPACK_ARCHIVE_COMPONENT_INSTALL ON)

if (CPACK_GENERATOR STREQUAL "DEB")
    set (CPACK_PACKAGING_INSTALL_PREFIX "/usr")
    set (CPACK_COMPONENTS_ALL plugin)
else ()
    set (CPACK_PACKAGE_FILE_NAME "${CPACK_TORMEL_ARCHIVE_NAME}")
    set (CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif ()
