# Debian packages through CPack (scripts/package builds them), one per install component, split
# as Debian policy wants a library and its users:
#   libvcl50-0    runtime  libvcl50.so.0 alone, named after its SONAME, with a shlibs file
#   quillkit      tools    the command-line tool and its manual page; no Qt
#   tagscope      demo     the Qt demo, its samples, menu entry, icons and manual page
#   quillkit-dev  dev      headers, libHTMLParser.a, the libvcl50.so link, the CMake package and
#                          quillkit.pc
#   python3-quillkit python the Python module (python/QuillkitPythonPackaging.cmake)
# A package is made only when its component is built (no CLI11, no quillkit). The design
# component (libQuillkit.so, designhost, the design-time headers) is for `cmake --install` only:
# a design-time environment is not something to put on a user's machine. Another package is one
# more quillkit_debian_package() call below.
option(QUILLKIT_DEBIAN_DOCS
       "Install the Debian copyright and changelog files instead of LICENSE and CHANGELOG.md" OFF)

set(QUILLKIT_DEB_DIR "${PROJECT_SOURCE_DIR}/cmake/debian")
# The first line of every package's long description.
# No semicolon or double quote in it: CMake would read either as list syntax and mangle the text.
set(QUILLKIT_DEB_ABOUT "Quillkit rewrites HTML documents in one forward pass, reading tags as
browsers read them. Each tag is split into its name and parameters and
handed to the program, which may set, add, replace or remove them. Only
what it changes is written anew: every other byte, inside tags and between
them, comes out as it came in.")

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
else()
    install(FILES LICENSE CHANGELOG.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT runtime)
endif()

set(CPACK_COMPONENTS_ALL)

# quillkit_debian_package(<name> COMPONENT <component> SECTION <section> SUMMARY <line>
#                         DESCRIPTION <text> [DEPENDS <relation>...] [CONTROL_EXTRA <file>...])
# Makes the install component <component> the Debian package <name>: its section, its synopsis and
# long description (after QUILLKIT_DEB_ABOUT), the relations it needs beyond what dpkg-shlibdeps
# finds, and the Debian copyright and changelog in /usr/share/doc/<name>/.
function(quillkit_debian_package name)
    cmake_parse_arguments(PARSE_ARGV 1 P "" "COMPONENT;SECTION;SUMMARY;DESCRIPTION"
                          "DEPENDS;CONTROL_EXTRA")
    string(TOUPPER "${P_COMPONENT}" upper)
    set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${P_COMPONENT} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${P_SECTION} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "${P_SUMMARY}\n${QUILLKIT_DEB_ABOUT}\n\n${P_DESCRIPTION}"
        PARENT_SCOPE)
    if(P_DEPENDS)
        list(JOIN P_DEPENDS ", " depends)
        set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
    endif()
    if(P_CONTROL_EXTRA)
        set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${P_CONTROL_EXTRA} PARENT_SCOPE)
    endif()
    if(QUILLKIT_DEBIAN_DOCS)
        install(FILES "${QUILLKIT_DEB_DIR}/copyright" "${quillkit_changelog_gz}"
                      "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
                      "${PROJECT_SOURCE_DIR}/LICENSE"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${P_COMPONENT})
    endif()
endfunction()

# The package of libvcl50.so.0 and the relation every program built against it gets through the
# shlibs file: `libvcl50 0 libvcl50-0 (>= VERSION)`, so a program built now keeps installing with
# every later 0.x.y of the same SONAME. Our own programs ask for it the same way.
set(QUILLKIT_DEB_LIBRARY libvcl50-${PROJECT_VERSION_MAJOR})
set(QUILLKIT_DEB_LIBRARY_DEPENDS "${QUILLKIT_DEB_LIBRARY} (>= ${PROJECT_VERSION})")

# ldconfig runs by a trigger. The maintainer scripts that CPack would write instead call ldconfig
# themselves; the entries for postinst and postrm stop it, and name no file, so none is shipped.
quillkit_debian_package(${QUILLKIT_DEB_LIBRARY} COMPONENT runtime SECTION libs
    SUMMARY "streaming HTML tag rewriting - platform library"
    DESCRIPTION "This package holds the shared library libvcl50.so.0, the platform layer
(streams, components, strings) that programs built on Quillkit load. It
may be installed for several architectures at once."
    CONTROL_EXTRA "${QUILLKIT_DEB_DIR}/triggers" "${QUILLKIT_DEB_DIR}/postinst"
                  "${QUILLKIT_DEB_DIR}/postrm")

if(TARGET quillkit)
    quillkit_debian_package(quillkit COMPONENT tools SECTION text
        SUMMARY "rewrite and list the parameters of HTML tags"
        DESCRIPTION "This package holds quillkit, the command-line tool: sed and grep for the
tags of HTML pages. quillkit rewrite sets, adds, replaces (with sed-style
PCRE2 substitutions) or removes tag parameters, chosen by patterns or CSS
selectors, in files in place, as a diff, or in a pipeline, and changes
nothing else. quillkit list and quillkit links print parameter values, as
written or decoded as a browser reads them. A manual page and completion
for bash and zsh come with it."
        DEPENDS "${QUILLKIT_DEB_LIBRARY_DEPENDS}")
endif()

if(TARGET Tagscope)
    quillkit_debian_package(tagscope COMPONENT demo SECTION x11
        SUMMARY "streaming HTML tag rewriting - Qt demo"
        DESCRIPTION "This package holds Tagscope, a one-window Qt 6 program that shows the
library at work on a chosen page: it replaces every picture address, or
lists the targets of the links. Three sample pages come with it."
        DEPENDS "${QUILLKIT_DEB_LIBRARY_DEPENDS}")
endif()

# The headers and the static unit fit only the library of the same build.
quillkit_debian_package(quillkit-dev COMPONENT dev SECTION libdevel
    SUMMARY "streaming HTML tag rewriting - development files"
    DESCRIPTION "This package holds what building against Quillkit needs: the C++17 headers
under /usr/include/quillkit, the static unit libHTMLParser.a, the link to
libvcl50.so, the CMake package (find_package(Quillkit)) and quillkit.pc for
pkg-config."
    DEPENDS "${QUILLKIT_DEB_LIBRARY} (= ${PROJECT_VERSION})")

# python3-quillkit, from the Python module's folder.
include("${PROJECT_SOURCE_DIR}/python/QuillkitPythonPackaging.cmake" OPTIONAL)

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
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the C, C++ and Qt libraries a package's programs load; libvcl50.so.0, which
# it finds in the build tree and knows no package of, is the explicit relation above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(quillkit_vcl50_dir vcl50 BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${quillkit_vcl50_dir}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
