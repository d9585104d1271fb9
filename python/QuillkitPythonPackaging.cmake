# python3-quillkit, the Debian package of the Python module (component "python"), for CPack's DEB
# generator. Included by cmake/QuillkitPackaging.cmake before include(CPack); does nothing in a
# build without the module.
if(NOT TARGET quillkit_python)
    return()
endif()

list(APPEND CPACK_COMPONENTS_ALL python)
set(QUILLKIT_DEB_PYTHON python3-quillkit)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${QUILLKIT_DEB_PYTHON})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one minor version of Python (its file name says cpython-3XY), and finds
# libvcl50.so.0 in the runtime package; the C and C++ libraries come from dpkg-shlibdeps.
math(EXPR quillkit_python_next "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${quillkit_python_next}), ${QUILLKIT_DEB_RUNTIME} (= ${PROJECT_VERSION})")
# NOTE: dpkg-shlibdeps finds no package for libvcl50.so.0, which is built here: it looks in the
# runtime component's staging tree, whose shlibs file the Depends above stands for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/platform")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "streaming HTML tag rewriting - Python 3 module
Quillkit rewrites HTML documents in one forward pass, changing only the tags
a handler changes and copying every other byte as it was.

This package holds the module quillkit for Python 3: rewrite(), rewrite_file()
and rewrite_stream() with a handler called for every tag, links() and
values() to read attributes, with type stubs.")

if(QUILLKIT_DEBIAN_DOCS)
    install(FILES "${QUILLKIT_DEB_DIR}/copyright" "${PROJECT_BINARY_DIR}/debian/changelog.gz"
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QUILLKIT_DEB_PYTHON} COMPONENT python)
endif()
