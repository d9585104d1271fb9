# python3-quillkit, the Debian package of the Python module (install component "python").
# Included by cmake/QuillkitPackaging.cmake, which has quillkit_debian_package(); does nothing in a
# build without the module.
if(NOT TARGET quillkit_python)
    return()
endif()

# The module is built for one minor version of Python (its file name says cpython-3XY); the C and
# C++ libraries come from dpkg-shlibdeps, libvcl50.so.0 from the relation every program gets.
math(EXPR quillkit_python_next "${Python3_VERSION_MINOR} + 1")
quillkit_debian_package(python3-quillkit COMPONENT python SECTION python
    SUMMARY "streaming HTML tag rewriting - Python 3 module"
    DESCRIPTION "This package holds the module quillkit for Python 3: rewrite(),
rewrite_file() and rewrite_stream() call a handler for every tag, which may
read and change its attributes, and write every tag it leaves alone as it
was, and links() and values() read attribute values. Type stubs included."
    DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
            "python3 (<< ${Python3_VERSION_MAJOR}.${quillkit_python_next})"
            "${QUILLKIT_DEB_LIBRARY_DEPENDS}")
