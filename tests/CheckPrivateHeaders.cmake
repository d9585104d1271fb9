# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DALLOWED=<targets> -DGENERATOR=<generator>
#       [-DNINJA=<ninja>] -P CheckPrivateHeaders.cmake
#
# Passes when no object of a target but ALLOWED (the unit's own, and those that link
# HTMLParser_internals to share the pass's headers on purpose) was compiled with a header of
# parser/ that is not one of parser/include/. It reads the compiler's own record of what each
# object included (the Makefile generator's dependency files, or Ninja's log of them), so no way
# of reaching such a header is missed: a relative path, a folder put on a target's path by hand.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR GENERATOR)
    if(NOT ${var})
        message(FATAL_ERROR "-D${var}=... is required")
    endif()
endforeach()
file(REAL_PATH "${SOURCE_DIR}" source)
set(private_dir "${source}/parser/")
set(public_dir "${source}/parser/include/")

set(objects 0)
set(private_seen 0)
set(wrong)
# One header an object was compiled with; HOME is the folder a relative path starts from.
# Every path into parser/ names it, so only those are looked at closely; the source an object is
# made of is listed with its headers.
macro(check_header target object header home)
    if("${header}" MATCHES "parser/" AND NOT "${header}" MATCHES "\\.(cpp|cc|cxx|c)$")
        set(path "${header}")
        if(NOT IS_ABSOLUTE "${path}")
            set(path "${home}/${path}")
        endif()
        # A header that no longer exists is a record left by an object of an earlier build (a
        # source since removed, a header since moved), not one this build compiled.
        if(NOT EXISTS "${path}")
            continue()
        endif()
        file(REAL_PATH "${path}" path)
        string(FIND "${path}" "${private_dir}" at_private)
        string(FIND "${path}" "${public_dir}" at_public)
        if(at_private EQUAL 0 AND NOT at_public EQUAL 0)
            math(EXPR private_seen "${private_seen} + 1")
            if(NOT "${target}" IN_LIST ALLOWED)
                list(APPEND wrong "${object} (target ${target}) includes ${path}")
            endif()
        endif()
    endif()
endmacro()

if(GENERATOR MATCHES "Ninja")
    execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t deps RESULT_VARIABLE rc
                    OUTPUT_VARIABLE deps ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "ninja -t deps failed (${rc}): ${err}")
    endif()
    string(REPLACE ";" "\\;" deps "${deps}")
    string(REPLACE "\n" ";" deps "${deps}")
    set(object "")
    foreach(line IN LISTS deps)
        if(line MATCHES "^([^ ].*): #deps")
            set(object "${CMAKE_MATCH_1}")
            set(target "")
            if(object MATCHES "CMakeFiles/([^/]+)\\.dir/")
                set(target "${CMAKE_MATCH_1}")
            endif()
            math(EXPR objects "${objects} + 1")
        elseif(line MATCHES "^ +(.+)$" AND object)
            check_header("${target}" "${object}" "${CMAKE_MATCH_1}" "${BUILD_DIR}")
        endif()
    endforeach()
else()
    file(GLOB_RECURSE depfiles "${BUILD_DIR}/*.o.d")
    foreach(depfile IN LISTS depfiles)
        if(NOT depfile MATCHES "^(.*)/CMakeFiles/([^/]+)\\.dir/")
            continue()
        endif()
        # The compiler ran in the binary folder of the target's directory.
        set(home "${CMAKE_MATCH_1}")
        set(target "${CMAKE_MATCH_2}")
        math(EXPR objects "${objects} + 1")
        file(STRINGS "${depfile}" lines REGEX "parser/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "[ \\\\]+$" "" line "${line}")
            string(REGEX REPLACE "^[^ ]*: " "" line "${line}")
            separate_arguments(headers UNIX_COMMAND "${line}")
            foreach(header IN LISTS headers)
                check_header("${target}" "${depfile}" "${header}" "${home}")
            endforeach()
        endforeach()
    endforeach()
endif()

# The unit's own objects include its private headers: seeing none means the records were not
# read, not that all is well.
if(objects EQUAL 0 OR private_seen EQUAL 0)
    message(FATAL_ERROR "no record of what the objects of ${BUILD_DIR} included (${objects} "
                        "objects, ${private_seen} private headers seen): build it first")
endif()
if(wrong)
    list(JOIN wrong "\n  " wrong)
    message(FATAL_ERROR "the pass's own headers reached without HTMLParser_internals:\n  ${wrong}")
endif()
message(STATUS "${objects} objects: the pass's own headers only in ${ALLOWED}")
