# Debian packages through CPack (scripts/package builds them):
#   quillkit      the runtime component (libvcl50.so.0, Tagscope with its menu entry, icons and
#                 manual page) and the tools component (the quillkit tool and its manual page)
#   quillkit-dev  the dev component: headers, libHTMLParser.a, the libvcl50.so link, the CMake
#                 package and quillkit.pc
# The design component (libQuillkit.so, designhost, the design-time headers) is for
# `cmake --install` only: a design-time environment is not something to put on a user's machine.
option(QUILLKIT_DEBIAN_DOCS
       "Install the Debian copyright and changelog files instead of LICENSE and CHANGELOG.md" OFF)

set(QUILLKIT_DEB_RUNTIME quillkit)
set(QUILLKIT_DEB_DEV quillkit-dev)
set(QUILLKIT_DEB_DIR "${PROJECT_SOURCE_DIR}/cmake/debian")

if(QUILLKIT_DEBIAN_DOCS)
    # The changelog's newest entry must be this version: Debian tools read the package's version
    # from it too.
    file(STRINGS "${QUILLKIT_DEB_DIR}/changelog" quillkit_deb_top LIMIT_COUNT 1)
    if(NOT quillkit_deb_top MATCHES "^quillkit \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "cmake/debian/changelog starts with '${quillkit_deb_top}'; its newest "
                            "entry must be version ${PROJECT_VERSION}")
    endif()
    find_program(QUILLKIT_GZIP gzip REQUIRED)
    set(quillkit_changelog_gz "${PROJECT_BINARY_DIR}/debian/changelog.gz")
    add_custom_command(OUTPUT "${quillkit_changelog_gz}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/debian"
        COMMAND ${QUILLKIT_GZIP} -9nc "${QUILLKIT_DEB_DIR}/changelog" > "${quillkit_changelog_gz}"
        DEPENDS "${QUILLKIT_DEB_DIR}/changelog"
        COMMENT "Compressing the Debian changelog")
    add_custom_target(quillkit_debian_changelog ALL DEPENDS "${quillkit_changelog_gz}")
    foreach(pair "runtime;${QUILLKIT_DEB_RUNTIME}" "dev;${QUILLKIT_DEB_DEV}")
        list(GET pair 0 component)
        list(GET pair 1 package)
        install(FILES "${QUILLKIT_DEB_DIR}/copyright" "${quillkit_changelog_gz}"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    endforeach()
else()
    install(FILES LICENSE CHANGELOG.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)
endif()

set(CPACK_PACKAGE_NAME quillkit)
set(CPACK_PACKAGE_VENDOR "The Quillkit developers")
set(CPACK_PACKAGE_CONTACT "The Quillkit developers <quillkit@example.org>")
# Each package has its own synopsis, the first line of its description; CPack would put this
# summary before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime tools dev)
# One package per group: runtime and tools go together, dev alone.
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_RUNTIME_GROUP runtime)
set(CPACK_COMPONENT_TOOLS_GROUP runtime)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QUILLKIT_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "streaming HTML tag rewriting library and tools
Quillkit rewrites HTML documents in one forward pass: the text between tags
is copied byte for byte, and every tag is split into its name and
parameters, handed to the program, which may change them, and written anew
in a normalised form.

This package holds the runtime library libvcl50.so.0 and the programs built
on Quillkit: the quillkit command-line tool and the Tagscope demo.")
# A shlibs file for programs built against libvcl50.so.0, and ldconfig run by a trigger. The
# maintainer scripts that CPack would write instead call ldconfig themselves; the entries for
# postinst and postrm stop it, and name no file, so none is shipped.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${QUILLKIT_DEB_DIR}/triggers"
    "${QUILLKIT_DEB_DIR}/postinst" "${QUILLKIT_DEB_DIR}/postrm")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${QUILLKIT_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${QUILLKIT_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "streaming HTML tag rewriting library - development files
Quillkit rewrites HTML documents in one forward pass: the text between tags
is copied byte for byte, and every tag is split into its name and
parameters, handed to the program, which may change them, and written anew
in a normalised form.

This package holds what building against Quillkit needs: the C++17 headers
under /usr/include/quillkit, the static unit libHTMLParser.a, the link to
libvcl50.so, the CMake package (find_package(Quillkit)) and quillkit.pc for
pkg-config.")

# python3-quillkit, from the module's own folder.
include("${PROJECT_SOURCE_DIR}/python/QuillkitPythonPackaging.cmake" OPTIONAL)

include(CPack)
