# cmake -DEXECUTABLE=<program or module> -DSEARCH_DIRS=<dirs> -DNM=<nm> -P CheckLinkage.cmake
#
# Passes when a program built on the library (Tagscope, the command-line tool, the Python module)
# needs vcl50 and no Quillkit in its whole closure of shared libraries, and holds nothing of the
# unit's design-time half, defined or asked for: it is built on its own compiled copy of unit
# HTMLParser, the runtime archive alone, not on the package nor on the registration.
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

if(NOT NM)
    message(FATAL_ERROR "-DNM=<nm> is required")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/NoDesignTimeCode.cmake")
check_no_design_time_code("${EXECUTABLE}" "${NM}")
list(LENGTH resolved count)
message(STATUS "${EXECUTABLE}: vcl50 at ${vcl50}, no Quillkit among ${count} libraries, "
               "no design-time code")
