# What a project that builds Quillkit inside itself may expect: the two libraries under their
# Quillkit:: names and nothing else built, both static, so that the program it installs carries
# them; no install rules of Quillkit's, its build type left alone.
foreach(target Tagscope TagscopeForm Quillkit designhost vcl50_resgen quillkit parse_bench
               parser_tests platform_tests quillkit_model)
    if(TARGET ${target})
        message(FATAL_ERROR "Quillkit as a guest builds '${target}'; only the libraries belong")
    endif()
endforeach()
if(CMAKE_BUILD_TYPE)
    message(FATAL_ERROR "Quillkit as a guest set the parent's CMAKE_BUILD_TYPE to '${CMAKE_BUILD_TYPE}'")
endif()
if(QUILLKIT_INSTALL)
    message(FATAL_ERROR "Quillkit as a guest installs itself (QUILLKIT_INSTALL is on)")
endif()
foreach(target HTMLParser vcl50)
    get_target_property(type Quillkit::${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
        message(FATAL_ERROR "Quillkit as a guest builds ${target} as ${type}, not static: the "
                            "guest's installed program would need a library nobody installs")
    endif()
endforeach()
add_executable(consumer "${CMAKE_CURRENT_LIST_DIR}/main.cpp")
target_link_libraries(consumer PRIVATE Quillkit::HTMLParser)
# The guest installs its own program, as any project does; the test runs it from there.
include(GNUInstallDirs)
install(TARGETS consumer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
