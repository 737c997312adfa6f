# Linux only (included from CMakeLists.txt under that condition): what a guitarist installs without
# building: install rules for the plug-in bundles, the Standalone
# (as tormel-calvane), tormel-render and the docs, and CPack's Debian package and per-user archive
# made from them. scripts/package.sh drives it; the package test group installs the results.
#
# The one version is the project's (CMakeLists.txt), which juce_add_plugin gives the plug-in too.

set (TORMEL_PACKAGE_NAME "tormel-calvane")
set (TORMEL_DOC_DIR "share/doc/${TORMEL_PACKAGE_NAME}")
set (TORMEL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# The bundles keep their folder names ("Tormel Calvane.vst3"): hosts look for exactly those.
foreach (format VST3 LV2)
    if (TARGET TormelCalvane_${format})
        string (TOLOWER "${format}" folder)
        install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:TormelCalvane_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
                 DESTINATION "lib/${folder}" USE_SOURCE_PERMISSIONS COMPONENT plugin)
    endif ()
endforeach ()

if (TARGET TormelCalvane_Standalone)
    install (PROGRAMS "$<TARGET_FILE:TormelCalvane_Standalone>" DESTINATION bin RENAME "${TORMEL_PACKAGE_NAME}" COMPONENT plugin)
endif ()

install (TARGETS tormel-render RUNTIME DESTINATION bin COMPONENT plugin)

install (FILES README.md DESTINATION "${TORMEL_DOC_DIR}" COMPONENT plugin)
file (GLOB _tormel_doc_pictures "${PROJECT_SOURCE_DIR}/docs/*.png")
install (FILES docs/guide.md ${_tormel_doc_pictures} DESTINATION "${TORMEL_DOC_DIR}/docs" COMPONENT plugin)
install (FILES "${TORMEL_PACKAGING_DIR}/copyright" DESTINATION "${TORMEL_DOC_DIR}" COMPONENT plugin)
install (FILES "${TORMEL_PACKAGING_DIR}/${TORMEL_PACKAGE_NAME}.desktop" DESTINATION share/applications COMPONENT plugin)
install (FILES "${TORMEL_PACKAGING_DIR}/${TORMEL_PACKAGE_NAME}.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT plugin)

# Man pages and the changelog go in gzip-compressed, as Debian keeps them; -n leaves the name and
# date out of the header, so the same sources give the same package. The changelog's newest entry
# carries the project version.
find_program (TORMEL_GZIP gzip REQUIRED)
configure_file ("${TORMEL_PACKAGING_DIR}/changelog.in" "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
              "${TORMEL_PACKAGING_DIR}/tormel-render.1" "${TORMEL_PACKAGING_DIR}/${TORMEL_PACKAGE_NAME}.1")
foreach (source "${CMAKE_BINARY_DIR}/packaging/changelog" "${TORMEL_PACKAGING_DIR}/tormel-render.1"
                "${TORMEL_PACKAGING_DIR}/${TORMEL_PACKAGE_NAME}.1")
    get_filename_component (name "${source}" NAME)
    execute_process (COMMAND "${TORMEL_GZIP}" -9 -n -c "${source}"
                     OUTPUT_FILE "${CMAKE_BINARY_DIR}/packaging/${name}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach ()
install (FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${TORMEL_DOC_DIR}" COMPONENT plugin)
install (FILES "${CMAKE_BINARY_DIR}/packaging/tormel-render.1.gz" "${CMAKE_BINARY_DIR}/packaging/${TORMEL_PACKAGE_NAME}.1.gz"
         DESTINATION share/man/man1 COMPONENT plugin)

# The per-user archive's own scripts, at its top; the Debian package leaves them out
# (cmake/TormelCPackGenerators.cmake).
install (PROGRAMS "${TORMEL_PACKAGING_DIR}/install.sh" "${TORMEL_PACKAGING_DIR}/uninstall.sh" DESTINATION . COMPONENT archive)

# Debian wants shipped binaries stripped of symbols, notes and comments; CPack asks for stripping.
if (CMAKE_STRIP AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install (CODE "
        if (CMAKE_INSTALL_DO_STRIP)
            file (GLOB_RECURSE _tormel_binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/*.so\")
            file (GLOB _tormel_programs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/*\")
            foreach (binary \${_tormel_binaries} \${_tormel_programs})
                execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\${binary}\"
                                 COMMAND_ERROR_IS_FATAL ANY)
            endforeach ()
        endif ()" COMPONENT plugin)
endif ()

include (TormelCPack)
