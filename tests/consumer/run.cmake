# Installs the build into a scratch prefix, then configures, builds and runs the consumer project
# against it. Called by ctest with -DBUILD_DIR, -DSOURCE_DIR and -DWORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
    message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(step configure build run)
    if(step STREQUAL "configure")
        set(cmd ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
                "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix")
    elseif(step STREQUAL "build")
        set(cmd ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
    else()
        set(cmd "${WORK_DIR}/build/consumer")
    endif()
    execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc)
        message(FATAL_ERROR "consumer ${step} failed (${rc}):\n${out}\n${err}")
    endif()
endforeach()
