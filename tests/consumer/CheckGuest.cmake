# What a project that builds Quillkit inside itself may expect: the two libraries under their
# Quillkit:: names and nothing else built, no install rules of Quillkit's, its build type left alone.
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
add_executable(consumer "${CMAKE_CURRENT_LIST_DIR}/main.cpp")
target_link_libraries(consumer PRIVATE Quillkit::HTMLParser)
