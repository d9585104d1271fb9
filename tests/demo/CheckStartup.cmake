# cmake -DEXECUTABLE=<Tagscope> -DRUNTIME_DIR=<dir> -P CheckStartup.cmake
#
# Starts the program (run it offscreen, with QT_FATAL_WARNINGS=1) and passes when it is still
# running its message loop after two seconds: it started, created its form, showed it and met no
# Qt warning, which would have aborted it. Qt wants a private runtime directory, so it gets one.
file(MAKE_DIRECTORY "${RUNTIME_DIR}")
file(CHMOD "${RUNTIME_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "${RUNTIME_DIR}")
execute_process(COMMAND "${EXECUTABLE}"
    TIMEOUT 2
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result MATCHES "timeout")
    message(FATAL_ERROR "${EXECUTABLE} ended before its window was closed (${result}):\n${output}")
endif()
