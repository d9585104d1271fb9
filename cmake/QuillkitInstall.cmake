# Install rules, in three components:
#   runtime  what programs need at run time: libvcl50.so.0, and Tagscope (which installs itself
#            with COMPONENT runtime) with its menu entry, icons and manual page
#   tools    the command-line tool quillkit and its manual page (tools/quillkit installs them)
#   dev      what building against the library needs: the public headers under
#            include/quillkit/, the static unit libHTMLParser.a, the libvcl50.so link, the CMake
#            package (find_package(Quillkit)) and quillkit.pc
#   design   the design-time half: its headers, the component package libQuillkit.so and
#            designhost
# `cmake --install <build>` installs all of them; `--component dev` one of them.
include(CMakePackageConfigHelpers)

set(QUILLKIT_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/quillkit")
set(QUILLKIT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Quillkit")

install(TARGETS vcl50 HTMLParser EXPORT QuillkitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Headers: the runtime ones of platform/vcl/, and the design-time ones of platform/design/vcl/,
# which describe types for a designer and load packages (a program that only rewrites HTML never
# includes them). vcl/SysInit.h stays out: it is the start-up unit of packages built in this
# tree, and neither that unit nor the resource generator is installed.
install(DIRECTORY platform/vcl DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT dev
    FILES_MATCHING PATTERN "*.h")
install(FILES parser/HTMLParser.h parser/HTMLTag.h parser/Selector.h ${PROJECT_BINARY_DIR}/include/QuillkitVersion.h
    DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT dev)
install(DIRECTORY platform/design/vcl DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT design
    FILES_MATCHING PATTERN "*.h" PATTERN "SysInit.h" EXCLUDE)
install(FILES parser/HTMLParserReg.h DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT design)

# The CMake package: find_package(Quillkit 0.2) accepts 0.2.x (before 1.0 a minor version may
# change the interface).
install(EXPORT QuillkitTargets NAMESPACE Quillkit:: DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR}
    COMPONENT dev)
configure_package_config_file(cmake/QuillkitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuillkitConfig.cmake
    INSTALL_DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillkitConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillkitConfig.cmake
              ${PROJECT_BINARY_DIR}/QuillkitConfigVersion.cmake
    DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own place, so the installed tree can move
# (a scratch prefix, a staged root) and still describe itself.
file(RELATIVE_PATH QUILLKIT_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
     "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" QUILLKIT_PC_TO_PREFIX "${QUILLKIT_PC_TO_PREFIX}")
configure_file(cmake/quillkit.pc.in ${PROJECT_BINARY_DIR}/quillkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)

# The design-time half, when it is built. Not exported: nothing links the package or the host.
if(TARGET Quillkit)
    install(TARGETS Quillkit LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT design
        NAMELINK_SKIP)
endif()
if(TARGET designhost)
    install(TARGETS designhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT design)
endif()

# Tagscope, which installs itself (component runtime), as a desktop knows it: a menu entry, its
# icon and a manual page.
if(TARGET Tagscope)
    install(FILES cmake/share/tagscope.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
        COMPONENT runtime)
    install(FILES demo/Tagscope.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        RENAME tagscope.svg COMPONENT runtime)
    install(FILES demo/Tagscope.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/64x64/apps
        RENAME tagscope.png COMPONENT runtime)
    # Compressed as Debian wants manual pages: at most, without a time stamp.
    find_program(QUILLKIT_GZIP gzip REQUIRED)
    set(tagscope_man "${PROJECT_BINARY_DIR}/man/Tagscope.1.gz")
    add_custom_command(OUTPUT "${tagscope_man}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
        COMMAND ${QUILLKIT_GZIP} -9nc "${PROJECT_SOURCE_DIR}/cmake/share/Tagscope.1" > "${tagscope_man}"
        DEPENDS "${PROJECT_SOURCE_DIR}/cmake/share/Tagscope.1"
        COMMENT "Compressing the manual page of Tagscope")
    add_custom_target(tagscope_man ALL DEPENDS "${tagscope_man}")
    install(FILES "${tagscope_man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
