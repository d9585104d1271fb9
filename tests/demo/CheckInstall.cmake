# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DPROGRAM_DIR=<rel> -DBIN_DIR=<rel> -DLIB_DIR=<rel>
#       -DPROGRAM=<file name> -DSAMPLE_SOURCES=<dir> -DCHECK_STARTUP=<CheckStartup.cmake>
#       -P CheckInstall.cmake
#
# Installs component "demo" alone into a scratch prefix and passes when it holds the program
# and its samples in PROGRAM_DIR, nothing else there or anywhere, and in BIN_DIR a relative link
# that leads to the program. Then installs everything into a second prefix and starts the program
# through its link (run it offscreen, with QT_FATAL_WARNINGS=1): it has to find libvcl50 in the
# install tree, not in the build.
file(REMOVE_RECURSE "${WORK_DIR}")

function(install_into prefix)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${ARGN}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc)
        message(FATAL_ERROR "install ${ARGN} failed (${rc}):\n${out}")
    endif()
endfunction()

set(runtime "${WORK_DIR}/demo")
install_into("${runtime}" --component demo)

file(GLOB samples RELATIVE "${SAMPLE_SOURCES}" "${SAMPLE_SOURCES}/*")
if(NOT samples)
    message(FATAL_ERROR "no samples in ${SAMPLE_SOURCES}")
endif()
set(expected "${BIN_DIR}/${PROGRAM}" "${PROGRAM_DIR}/${PROGRAM}")
foreach(sample IN LISTS samples)
    list(APPEND expected "${PROGRAM_DIR}/${sample}")
endforeach()
file(GLOB_RECURSE installed RELATIVE "${runtime}" LIST_DIRECTORIES false "${runtime}/*")
# The component also carries Tagscope's menu entry, icons and manual page under share/;
# everything else is Tagscope's folder and link (libvcl50 is component runtime's).
list(FILTER installed EXCLUDE REGEX "^share/.*$")
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "component demo installs\n  ${installed}\nnot\n  ${expected}")
endif()
file(GLOB folder_entries RELATIVE "${runtime}/${PROGRAM_DIR}" LIST_DIRECTORIES true
    "${runtime}/${PROGRAM_DIR}/*" "${runtime}/${PROGRAM_DIR}/.*")
list(LENGTH folder_entries count)
list(LENGTH samples sample_count)
math(EXPR wanted "${sample_count} + 1")
if(NOT count EQUAL wanted)
    message(FATAL_ERROR "${PROGRAM_DIR} holds more than the program and its samples: ${folder_entries}")
endif()

set(link "${runtime}/${BIN_DIR}/${PROGRAM}")
if(NOT IS_SYMLINK "${link}")
    message(FATAL_ERROR "${link} is not a link")
endif()
file(READ_SYMLINK "${link}" target)
if(IS_ABSOLUTE "${target}")
    message(FATAL_ERROR "${link} points at an absolute path (${target}), which breaks under DESTDIR")
endif()
file(REAL_PATH "${link}" resolved)
file(REAL_PATH "${runtime}/${PROGRAM_DIR}/${PROGRAM}" program)
if(NOT resolved STREQUAL program)
    message(FATAL_ERROR "${link} leads to ${resolved}, not to ${program}")
endif()

set(full "${WORK_DIR}/full")
install_into("${full}")
set(program "${full}/${PROGRAM_DIR}/${PROGRAM}")
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${program}"
    RESOLVED_DEPENDENCIES_VAR resolved_libs
    UNRESOLVED_DEPENDENCIES_VAR unresolved_libs)
set(vcl50 ${resolved_libs})
list(FILTER vcl50 INCLUDE REGEX "/libvcl50\\.so")
if(unresolved_libs OR NOT vcl50)
    message(FATAL_ERROR "${program} does not find its libraries: unresolved ${unresolved_libs}, "
        "resolved ${resolved_libs}")
endif()
file(REAL_PATH "${vcl50}" vcl50)
file(REAL_PATH "${full}/${LIB_DIR}" libdir)
cmake_path(IS_PREFIX libdir "${vcl50}" NORMALIZE in_tree)
if(NOT in_tree)
    message(FATAL_ERROR "${program} takes libvcl50 from ${vcl50}, outside the install tree")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=${full}/${BIN_DIR}/${PROGRAM}
        -DRUNTIME_DIR=${WORK_DIR}/xdg-runtime -P "${CHECK_STARTUP}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
    message(FATAL_ERROR "the installed program, started through its link, fails:\n${out}")
endif()
message(STATUS "demo installs ${installed}; the link starts ${program}")
