# Drives one consumer test: cmake -DMODE=<mode> -DWORK_DIR=<dir> [...] -P run.cmake
#
#   install           cmake --install BUILD_DIR into WORK_DIR/prefix (the fixture of the next
#                     three), checks what is exported, runs the installed designhost
#   find_package      configures, builds and runs the consumer project against PREFIX with
#                     CXX_COMPILER (at its default standard)
#   pkg-config        compiles main.cpp with one plain compiler command from pkg-config's flags
#   add_subdirectory  builds guest/ (Quillkit through add_subdirectory, Qt hidden)
#   fetchcontent      builds fetch/ (Quillkit through FetchContent from the local clone)
#   debian            builds the .deb files (scripts/package), installs them into a scratch root
#                     with dpkg --root, then find_package, pkg-config and the installed programs
#                     against that root
# Every program runs without LD_LIBRARY_PATH: installed ones must find their libraries by RPATH.
cmake_minimum_required(VERSION 3.25)
unset(ENV{LD_LIBRARY_PATH})
set(consumer_dir "${CMAKE_CURRENT_LIST_DIR}")

function(run step)
    cmake_parse_arguments(PARSE_ARGV 1 RUN "" "OUTPUT" "COMMAND")
    execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        list(JOIN RUN_COMMAND " " shown)
        message(FATAL_ERROR "${step} failed (${rc}): ${shown}\n${out}\n${err}")
    endif()
    if(RUN_OUTPUT)
        set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
    endif()
endfunction()

# Configures, builds and runs a consumer project; extra arguments go to the configure step.
function(build_and_run source build)
    file(REMOVE_RECURSE "${build}")
    run("configure ${source}" COMMAND ${CMAKE_COMMAND} -S "${source}" -B "${build}" ${ARGN})
    run("build ${source}" COMMAND ${CMAKE_COMMAND} --build "${build}" -j 2)
    run("run the consumer of ${source}" COMMAND "${build}/consumer" OUTPUT out)
    message(STATUS "consumer of ${source}: ${out}")
endfunction()

# The compiler command from pkg-config's flags, then the program, against the .pc in PC_DIR.
function(pkg_config_consumer pc_dir build)
    set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
    run("pkg-config --modversion" COMMAND pkg-config --modversion quillkit OUTPUT version)
    string(STRIP "${version}" version)
    run("pkg-config --cflags --libs" COMMAND pkg-config --cflags --libs quillkit OUTPUT flags)
    run("pkg-config --variable=libdir" COMMAND pkg-config --variable=libdir quillkit OUTPUT libdir)
    string(STRIP "${libdir}" libdir)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    file(MAKE_DIRECTORY "${build}")
    # The library's own folder is not on the loader's path, so the program records it.
    run("compile with pkg-config's flags"
        COMMAND "${CXX_COMPILER}" -std=c++17 "-DEXPECTED_VERSION=\"${version}\""
                "${consumer_dir}/main.cpp" -o "${build}/consumer" ${flags} "-Wl,-rpath,${libdir}")
    run("run the pkg-config consumer" COMMAND "${build}/consumer" OUTPUT out)
    message(STATUS "pkg-config consumer (${version}): ${out}")
endfunction()

# The exported CMake package carries the language level users need and nothing of our build.
function(check_exports cmake_dir)
    file(GLOB files "${cmake_dir}/QuillkitTargets*.cmake")
    if(NOT files)
        message(FATAL_ERROR "no exported targets in ${cmake_dir}")
    endif()
    file(READ "${cmake_dir}/QuillkitTargets.cmake" targets)
    foreach(internal quillkit_warnings -Werror -Wshadow)
        if(targets MATCHES "${internal}")
            message(FATAL_ERROR "the exported targets carry '${internal}':\n${targets}")
        endif()
    endforeach()
    if(NOT targets MATCHES "INTERFACE_COMPILE_FEATURES \"cxx_std_17\"")
        message(FATAL_ERROR "the exported targets do not ask for C++17:\n${targets}")
    endif()
endfunction()

# Installs one component of BUILD_DIR into its own prefix and checks that it holds every file
# matching a regular expression of HAVE and none matching one of HAVE_NOT (paths relative to the
# prefix, the libdir written as lib.*).
function(check_component component)
    cmake_parse_arguments(PARSE_ARGV 1 C "" "" "HAVE;HAVE_NOT")
    set(prefix "${WORK_DIR}/component-${component}")
    run("install --component ${component}"
        COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                --component ${component})
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
    foreach(pattern IN LISTS C_HAVE)
        set(found ${files})
        list(FILTER found INCLUDE REGEX "^${pattern}$")
        if(NOT found)
            message(FATAL_ERROR "component ${component} lacks ${pattern}; it has: ${files}")
        endif()
    endforeach()
    foreach(pattern IN LISTS C_HAVE_NOT)
        set(found ${files})
        list(FILTER found INCLUDE REGEX "^${pattern}$")
        if(found)
            message(FATAL_ERROR "component ${component} holds ${found}, which belongs elsewhere")
        endif()
    endforeach()
endfunction()

if(MODE STREQUAL "install")
    file(REMOVE_RECURSE "${WORK_DIR}")
    run("install" COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
    # The SONAME carries the major version; the links lead from the name users link to it.
    string(REGEX MATCH "^[0-9]+" major "${VERSION}")
    file(GLOB_RECURSE vcl50 "${WORK_DIR}/prefix/libvcl50.so")
    get_filename_component(libdir "${vcl50}" DIRECTORY)
    file(READ_SYMLINK "${libdir}/libvcl50.so" link)
    file(READ_SYMLINK "${libdir}/libvcl50.so.${major}" versioned)
    if(NOT link STREQUAL "libvcl50.so.${major}" OR NOT versioned STREQUAL "libvcl50.so.${VERSION}")
        message(FATAL_ERROR "libvcl50.so -> ${link} -> ${versioned}, not the versioned chain")
    endif()
    run("readelf" COMMAND readelf -d "${libdir}/libvcl50.so.${VERSION}" OUTPUT dynamic)
    if(NOT dynamic MATCHES "Library soname: \\[libvcl50\\.so\\.${major}\\]")
        message(FATAL_ERROR "libvcl50's SONAME is not libvcl50.so.${major}:\n${dynamic}")
    endif()
    # Each component holds its own part and nothing of the others'.
    set(design_files include/quillkit/HTMLParserReg.h include/quillkit/vcl/TypInfo.h
                     include/quillkit/vcl/Packages.h include/quillkit/vcl/Palette.h
                     "lib.*/libQuillkit\\.so" bin/designhost)
    check_component(runtime HAVE "lib.*/libvcl50\\.so\\.${major}" "lib.*/libvcl50\\.so\\.${VERSION}"
        HAVE_NOT "include/.*" "lib.*\\.a" "lib.*/cmake/.*" "lib.*\\.pc" "lib.*/libvcl50\\.so"
                 ${design_files})
    check_component(dev HAVE include/quillkit/HTMLParser.h include/quillkit/QuillkitVersion.h
                             include/quillkit/vcl/Classes.h "lib.*/libHTMLParser\\.a"
                             "lib.*/libvcl50\\.so" "lib.*/cmake/Quillkit/QuillkitConfig\\.cmake"
                             "lib.*/pkgconfig/quillkit\\.pc"
        HAVE_NOT "lib.*/libvcl50\\.so\\..*" "bin/.*" include/quillkit/vcl/SysInit.h
                 ${design_files})
    if(EXISTS "${WORK_DIR}/prefix/bin/quillkit")
        check_component(tools HAVE bin/quillkit HAVE_NOT "lib.*" "include/.*")
        run("installed quillkit --version" COMMAND "${WORK_DIR}/prefix/bin/quillkit" --version
            OUTPUT out)
        if(NOT out MATCHES "${VERSION}")
            message(FATAL_ERROR "the installed quillkit --version says: ${out}")
        endif()
    endif()
    if(EXISTS "${WORK_DIR}/prefix/bin/designhost")
        check_component(design HAVE ${design_files}
            HAVE_NOT include/quillkit/HTMLParser.h "lib.*/libvcl50.*" "lib.*\\.a")
    endif()
    file(GLOB_RECURSE cmake_dirs LIST_DIRECTORIES true "${WORK_DIR}/prefix/*/cmake/Quillkit")
    check_exports("${cmake_dirs}")
    # The design-time host, installed, loads the installed package; neither needs a search path.
    file(GLOB_RECURSE package "${WORK_DIR}/prefix/*/libQuillkit.so")
    if(package)
        run("installed designhost" COMMAND "${WORK_DIR}/prefix/bin/designhost" "${package}"
            OUTPUT out)
        if(NOT out MATCHES "Package Quillkit")
            message(FATAL_ERROR "designhost did not list the package:\n${out}")
        endif()
    endif()
elseif(MODE STREQUAL "find_package")
    build_and_run("${consumer_dir}" "${WORK_DIR}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
                  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
elseif(MODE STREQUAL "pkg-config")
    file(GLOB_RECURSE pc "${PREFIX}/quillkit.pc")
    get_filename_component(pc_dir "${pc}" DIRECTORY)
    file(REMOVE_RECURSE "${WORK_DIR}")
    pkg_config_consumer("${pc_dir}" "${WORK_DIR}")
elseif(MODE STREQUAL "add_subdirectory")
    build_and_run("${consumer_dir}/guest" "${WORK_DIR}/build" "-DQUILLKIT_SOURCE_DIR=${SOURCE_DIR}"
                  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON)
    # Quillkit installs nothing of its own inside another project.
    run("install the guest" COMMAND ${CMAKE_COMMAND} --install "${WORK_DIR}/build"
                                    --prefix "${WORK_DIR}/prefix")
    file(GLOB_RECURSE installed "${WORK_DIR}/prefix/*")
    if(installed)
        message(FATAL_ERROR "Quillkit as a guest installed: ${installed}")
    endif()
elseif(MODE STREQUAL "fetchcontent")
    set(from "-DQUILLKIT_SOURCE_DIR=${SOURCE_DIR}")
    find_program(GIT git)
    if(GIT)
        execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse HEAD
                        RESULT_VARIABLE rc OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                        ERROR_QUIET)
        if(rc EQUAL 0)
            # The committed state of the clone: what a user fetching this commit gets.
            set(from "-DQUILLKIT_REPOSITORY=${SOURCE_DIR}" "-DQUILLKIT_TAG=${head}")
        endif()
    endif()
    build_and_run("${consumer_dir}/fetch" "${WORK_DIR}/build" ${from}
                  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON)
elseif(MODE STREQUAL "debian")
    file(REMOVE_RECURSE "${WORK_DIR}")
    run("scripts/package" COMMAND "${SOURCE_DIR}/scripts/package" --out "${WORK_DIR}/package")
    file(GLOB debs "${WORK_DIR}/package/*.deb")
    # python3-quillkit, made when the Python module is built, is checked on its own below.
    file(GLOB python_deb "${WORK_DIR}/package/python3-quillkit_*.deb")
    list(LENGTH debs count)
    list(LENGTH python_deb python_count)
    math(EXPR count "${count} - ${python_count}")
    if(NOT count EQUAL 2)
        message(FATAL_ERROR "scripts/package made ${count} packages, not 2: ${debs}")
    endif()
    # dpkg -i into a scratch root: an empty database of its own, so the packages' dependencies
    # (the C and C++ runtimes of this machine) are not known there and are let through.
    set(root "${WORK_DIR}/root")
    file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates")
    file(TOUCH "${root}/var/lib/dpkg/status")
    run("dpkg --root -i" COMMAND dpkg "--root=${root}" --force-depends --force-not-root
                                 --no-triggers -i ${debs})
    run("dpkg --root -l" COMMAND dpkg "--root=${root}" -l quillkit quillkit-dev OUTPUT listed)
    if(NOT listed MATCHES "ii +quillkit +${VERSION}" OR NOT listed MATCHES "ii +quillkit-dev +${VERSION}")
        message(FATAL_ERROR "the packages are not installed in ${root}:\n${listed}")
    endif()
    if(python_deb)
        # The module imports from the root and rewrites, finding libvcl50.so.0 where the runtime
        # package put it.
        file(GLOB_RECURSE vcl50 "${root}/usr/lib/libvcl50.so.0")
        get_filename_component(vcl50_dir "${vcl50}" DIRECTORY)
        find_program(PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
        run("import quillkit" COMMAND ${CMAKE_COMMAND} -E env
                "PYTHONPATH=${root}/usr/lib/python3/dist-packages" "LD_LIBRARY_PATH=${vcl50_dir}"
                "${PYTHON3}" -c "import quillkit; print(quillkit.__file__, quillkit.rewrite('<A>'))"
            OUTPUT out)
        if(NOT out MATCHES "^${root}/usr/lib/python3/dist-packages/quillkit/__init__.py <A>")
            message(FATAL_ERROR "the installed module says: ${out}")
        endif()
    endif()
    build_and_run("${consumer_dir}" "${WORK_DIR}/find_package" "-DCMAKE_PREFIX_PATH=${root}/usr"
                  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
    file(GLOB_RECURSE pc "${root}/usr/quillkit.pc")
    get_filename_component(pc_dir "${pc}" DIRECTORY)
    pkg_config_consumer("${pc_dir}" "${WORK_DIR}/pkg-config")
    # Every installed program finds its libraries by itself: vcl50 inside the root, nothing
    # unresolved. The ones we know are also run.
    file(GLOB programs "${root}/usr/bin/*")
    foreach(program IN LISTS programs)
        # A program linked into bin/ from a folder of its own finds its libraries from there.
        file(REAL_PATH "${program}" real)
        file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${real}"
             RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
        if(unresolved)
            message(FATAL_ERROR "${program} cannot find: ${unresolved}")
        endif()
        list(FILTER resolved INCLUDE REGEX "libvcl50")
        if(resolved AND NOT resolved MATCHES "^${root}/")
            message(FATAL_ERROR "${program} finds vcl50 outside the root: ${resolved}")
        endif()
        get_filename_component(name "${program}" NAME)
        if(name STREQUAL "quillkit")
            run("installed quillkit --version" COMMAND "${program}" --version OUTPUT out)
            if(NOT out MATCHES "${VERSION}")
                message(FATAL_ERROR "quillkit --version says: ${out}")
            endif()
        elseif(name STREQUAL "Tagscope")
            file(MAKE_DIRECTORY "${WORK_DIR}/xdg")
            file(CHMOD "${WORK_DIR}/xdg" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
            set(ENV{XDG_RUNTIME_DIR} "${WORK_DIR}/xdg")
            set(ENV{QT_QPA_PLATFORM} offscreen)
            execute_process(COMMAND "${program}" TIMEOUT 2 RESULT_VARIABLE rc
                            OUTPUT_VARIABLE out ERROR_VARIABLE out)
            if(NOT rc MATCHES "timeout")
                message(FATAL_ERROR "installed Tagscope ended at once (${rc}):\n${out}")
            endif()
        endif()
        message(STATUS "installed ${name} finds its libraries")
    endforeach()
else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
