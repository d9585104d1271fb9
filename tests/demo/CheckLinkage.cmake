# cmake -DEXECUTABLE=<Tagscope> -DSEARCH_DIRS=<dirs> -P CheckLinkage.cmake
#
# Passes when the program's whole closure of shared libraries holds vcl50 and no Quillkit: the
# program is built on its own compiled copy of unit HTMLParser, not on the package.
if(NOT EXISTS "${EXECUTABLE}")
    message(FATAL_ERROR "no program to check at '${EXECUTABLE}'")
endif()
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${EXECUTABLE}"
    DIRECTORIES ${SEARCH_DIRS}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(all ${resolved} ${unresolved})

set(quillkit ${all})
list(FILTER quillkit INCLUDE REGEX "[Qq]uillkit")
if(quillkit)
    message(FATAL_ERROR "${EXECUTABLE} links the package: ${quillkit}")
endif()
if(unresolved)
    message(FATAL_ERROR "${EXECUTABLE} needs libraries that cannot be found: ${unresolved}")
endif()
set(vcl50 ${resolved})
list(FILTER vcl50 INCLUDE REGEX "/libvcl50\\.so")
if(NOT vcl50)
    message(FATAL_ERROR "${EXECUTABLE} does not link libvcl50.so; it links: ${resolved}")
endif()
list(LENGTH resolved count)
message(STATUS "${EXECUTABLE}: vcl50 at ${vcl50}, no Quillkit among ${count} libraries")
