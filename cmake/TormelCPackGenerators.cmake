# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE).
# The Debian package installs under /usr and leaves out the archive's install scripts; the archive
# holds the same tree under its top folder, with install.sh and uninstall.sh beside it.

if (CPACK_GENERATOR STREQUAL "DEB")
    set (CPACK_PACKAGING_INSTALL_PREFIX "/usr")
    set (CPACK_COMPONENTS_ALL plugin)
else ()
    set (CPACK_PACKAGE_FILE_NAME "${CPACK_TORMEL_ARCHIVE_NAME}")
endif ()
