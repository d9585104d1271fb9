# Install rules, in five components:
#   runtime  libvcl50.so.0, what every program built on the library needs at run time
#   tools    the command-line tool quillkit and its manual page (tools/quillkit installs them)
#   demo     Tagscope (which installs itself with COMPONENT demo) with its samples, menu entry,
#            icons and manual page
#   dev      what building against the library needs: the public headers under
#            include/quillkit/, the static unit libHTMLParser.a, the libvcl50.so link, the CMake
#            package (find_package(Quillkit)) and quillkit.pc
#   design   the design-time half: its headers, the unit's design-time archive
#            libHTMLParserReg.a with its CMake targets, the component package libQuillkit.so
#            and designhost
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
# The unit's public headers are its include/ folder, whole: what the build gives the unit's users
# is what installs. Its design-time header goes with the design component.
install(DIRECTORY parser/include/ DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT dev
    FILES_MATCHING PATTERN "*.h" PATTERN "HTMLParserReg.h" EXCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/include/QuillkitVersion.h
    DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT dev)
install(DIRECTORY platform/design/vcl DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR} COMPONENT design
    FILES_MATCHING PATTERN "*.h" PATTERN "SysInit.h" EXCLUDE)

# The CMake package, with the components HTMLParser and vcl50. Its version file is our own:
# find_package(Quillkit 0.2) accepts 0.2.x (before 1.0 a minor version may change the interface),
# and a range such as 0.2...0.3 accepts what lies in it, which CMake's SameMinorVersion file
# refuses whenever the two ends differ in their minor version.
install(EXPORT QuillkitTargets NAMESPACE Quillkit:: DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR}
    COMPONENT dev)
configure_package_config_file(cmake/QuillkitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuillkitConfig.cmake
    INSTALL_DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR})
configure_file(cmake/QuillkitConfigVersion.cmake.in
    ${PROJECT_BINARY_DIR}/QuillkitConfigVersion.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QuillkitConfig.cmake
              ${PROJECT_BINARY_DIR}/QuillkitConfigVersion.cmake
    DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: quillkit.pc is written when it is installed, for the prefix it is installed to, so
# that pkg-config prints plain paths (-I/usr/include/quillkit). A staged root, such as a Debian
# package's or a scratch one of dpkg --root, is read through PKG_CONFIG_SYSROOT_DIR. Each prefix
# gets a file of its own in the build tree: installs into two prefixes may run at once (the tests
# do), and one configure_file replacing the file under the other's file(INSTALL) made it fail.
install(CODE "
    set(QUILLKIT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    string(MD5 quillkit_pc_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(quillkit_pc \"${PROJECT_BINARY_DIR}/pkgconfig/\${quillkit_pc_key}/quillkit.pc\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/quillkit.pc.in\" \"\${quillkit_pc}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
         TYPE FILE FILES \"\${quillkit_pc}\")
    " COMPONENT dev)

# The design-time half, when it is built. The unit's design-time archive is for a design-time host
# that builds the unit in rather than loading the package: component HTMLParserReg of the CMake
# package, in a file of targets of its own that comes with this component, so that the dev
# component alone still makes a whole CMake package (quillkit.pc, of the dev component, describes
# the unit alone). The package and the host are not exported: nothing links them.
if(TARGET HTMLParserReg)
    install(FILES parser/include/HTMLParserReg.h DESTINATION ${QUILLKIT_INSTALL_INCLUDEDIR}
        COMPONENT design)
    install(TARGETS HTMLParserReg EXPORT QuillkitDesignTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT design)
    install(EXPORT QuillkitDesignTargets NAMESPACE Quillkit:: DESTINATION ${QUILLKIT_INSTALL_CMAKEDIR}
        COMPONENT design)
endif()
if(TARGET Quillkit)
    install(TARGETS Quillkit LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT design
        NAMELINK_SKIP)
endif()
if(TARGET designhost)
    install(TARGETS designhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT design)
endif()

# Tagscope, which installs itself (component demo), as a desktop knows it: a menu entry, its
# icon and a manual page.
if(TARGET Tagscope)
    install(FILES cmake/share/tagscope.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
        COMPONENT demo)
    install(FILES demo/Tagscope.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        RENAME tagscope.svg COMPONENT demo)
    install(FILES demo/Tagscope.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/64x64/apps
        RENAME tagscope.png COMPONENT demo)
    # Compressed as Debian wants manual pages: at most, without a time stamp.
    find_program(QUILLKIT_GZIP gzip REQUIRED)
    set(tagscope_man "${PROJECT_BINARY_DIR}/man/Tagscope.1.gz")
    add_custom_command(OUTPUT "${tagscope_man}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
        COMMAND ${QUILLKIT_GZIP} -9nc "${PROJECT_SOURCE_DIR}/cmake/share/Tagscope.1" > "${tagscope_man}"
        DEPENDS "${PROJECT_SOURCE_DIR}/cmake/share/Tagscope.1"
        COMMENT "Compressing the manual page of Tagscope")
    add_custom_target(tagscope_man ALL DEPENDS "${tagscope_man}")
    install(FILES "${tagscope_man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT demo)
endif()
