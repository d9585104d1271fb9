# Drives one consumer test: cmake -DMODE=<mode> -DWORK_DIR=<dir> [...] -P run.cmake
#
#   install           cmake --install BUILD_DIR into WORK_DIR/prefix (the fixture of the next
#                     three), checks what is exported, runs the installed designhost
#   find_package      configures, builds and runs the consumer project against PREFIX with
#                     CXX_COMPILER (at its default standard)
#   versions          configures versions/ against PREFIX: version ranges and components
#   pkg-config        compiles main.cpp with one plain compiler command from pkg-config's flags
#   readme            the README's first C++ example, compiled the same way against PREFIX and run
#                     on readme/page.html: its output must be readme/expected.html
#   standards         the headers installed in PREFIX are the public ones of the source tree, and
#                     each compiled alone with CXX_COMPILER against PREFIX's include folder only, at
#                     its language level and at the one below, where it must say which it needs
#   add_subdirectory  builds guest/ (Quillkit through add_subdirectory, Qt hidden), installs it
#                     and runs the installed program
#   fetchcontent      the same with fetch/ (Quillkit through FetchContent from the local clone)
#   system_prefix     system-prefix.sh: cmake --install into /usr/local and ldconfig, as the README
#                     says, in a mount namespace of its own (as root; skipped otherwise)
#   deb_build         builds the .deb files (scripts/package, lintian included) into
#                     WORK_DIR/package and checks their names, versions, relations and contents
#   debian            installs those packages into a scratch root with dpkg --root, then
#                     find_package, pkg-config and the installed programs against that root
# Every program runs without LD_LIBRARY_PATH: installed ones must find their libraries by RPATH.
cmake_minimum_required(VERSION 3.25)
unset(ENV{LD_LIBRARY_PATH})
set(consumer_dir "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/../NoDesignTimeCode.cmake")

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
    if(EXISTS "${build}/designer")
        run("run the designer of ${source}" COMMAND "${build}/designer" OUTPUT out)
        message(STATUS "designer of ${source}: ${out}")
    endif()
endfunction()

# The compiler command from pkg-config's flags, then the program, against the .pc in PC_DIR.
# pkg-config must print INCLUDE_DIR as it is, without a "/../" in it. SYSROOT, when given, is the
# root the .pc file's /usr lies in (a dpkg --root), read through PKG_CONFIG_SYSROOT_DIR.
function(pkg_config_consumer pc_dir build include_dir)
    cmake_parse_arguments(PARSE_ARGV 3 PC "" "SYSROOT" "")
    set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
    if(PC_SYSROOT)
        set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PC_SYSROOT}")
    else()
        unset(ENV{PKG_CONFIG_SYSROOT_DIR})
    endif()
    run("pkg-config --modversion" COMMAND pkg-config --modversion quillkit OUTPUT version)
    string(STRIP "${version}" version)
    run("pkg-config --cflags" COMMAND pkg-config --cflags quillkit OUTPUT cflags)
    string(STRIP "${cflags}" cflags)
    if(NOT cflags STREQUAL "-I${PC_SYSROOT}${include_dir}")
        message(FATAL_ERROR "pkg-config --cflags prints '${cflags}', not '-I${PC_SYSROOT}${include_dir}'")
    endif()
    run("pkg-config --cflags --libs" COMMAND pkg-config --cflags --libs quillkit OUTPUT flags)
    run("pkg-config --variable=libdir" COMMAND pkg-config --variable=libdir quillkit OUTPUT libdir)
    string(STRIP "${libdir}" libdir)
    # pkgconf puts the sysroot before a variable's value too; the older pkg-config does not.
    string(FIND "${libdir}" "${PC_SYSROOT}/" at)
    if(PC_SYSROOT AND NOT at EQUAL 0)
        set(libdir "${PC_SYSROOT}${libdir}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    file(MAKE_DIRECTORY "${build}")
    # The library's own folder is not on the loader's path, so the program records it.
    run("compile with pkg-config's flags"
        COMMAND "${CXX_COMPILER}" -std=c++17 "-DEXPECTED_VERSION=\"${version}\""
                "${consumer_dir}/main.cpp" -o "${build}/consumer" ${flags} "-Wl,-rpath,${libdir}")
    run("run the pkg-config consumer" COMMAND "${build}/consumer" OUTPUT out)
    message(STATUS "pkg-config consumer (${version}, ${cflags}): ${out}")
endfunction()

# Installs a guest project's build into WORK_DIR/prefix and runs the program from there: it holds
# Quillkit inside itself, so it loads no libvcl50 and Quillkit installs nothing beside it.
function(install_and_run_guest build)
    set(prefix "${WORK_DIR}/prefix")
    file(REMOVE_RECURSE "${prefix}")
    run("install the guest" COMMAND ${CMAKE_COMMAND} --install "${build}" --prefix "${prefix}")
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
    if(NOT installed STREQUAL "bin/consumer")
        message(FATAL_ERROR "the guest installed ${installed}, not bin/consumer alone")
    endif()
    run("readelf the installed guest" COMMAND readelf -d "${prefix}/bin/consumer" OUTPUT dynamic)
    if(dynamic MATCHES "libvcl50")
        message(FATAL_ERROR "the installed guest needs libvcl50, which nobody installed:\n${dynamic}")
    endif()
    run("run the installed guest" COMMAND "${prefix}/bin/consumer" OUTPUT out)
    message(STATUS "installed guest: ${out}")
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
                     "lib.*/libHTMLParserReg\\.a" "lib.*/cmake/Quillkit/QuillkitDesignTargets\\.cmake"
                     "lib.*/libQuillkit\\.so" bin/designhost)
    check_component(runtime HAVE "lib.*/libvcl50\\.so\\.${major}" "lib.*/libvcl50\\.so\\.${VERSION}"
        HAVE_NOT "include/.*" "lib.*\\.a" "lib.*/cmake/.*" "lib.*\\.pc" "lib.*/libvcl50\\.so"
                 "bin/.*" ${design_files})
    check_component(dev HAVE include/quillkit/HTMLParser.h include/quillkit/HTMLRewriter.h include/quillkit/HTMLTag.h
                             include/quillkit/Selector.h include/quillkit/CharRefs.h
                             include/quillkit/QuillkitVersion.h
                             include/quillkit/vcl/Classes.h "lib.*/libHTMLParser\\.a"
                             "lib.*/libvcl50\\.so" "lib.*/cmake/Quillkit/QuillkitConfig\\.cmake"
                             "lib.*/pkgconfig/quillkit\\.pc"
        HAVE_NOT "lib.*/libvcl50\\.so\\..*" "bin/.*" include/quillkit/vcl/SysInit.h
                 ${design_files})
    if(EXISTS "${WORK_DIR}/prefix/bin/quillkit")
        check_component(tools HAVE bin/quillkit HAVE_NOT "lib.*" "include/.*")
        run("installed quillkit --version" COMMAND "${WORK_DIR}/prefix/bin/quillkit" --version
            OUTPUT out)
        string(REPLACE "." "\\." version_re "${VERSION}")
        if(NOT out MATCHES "^quillkit ${version_re}(\n|$)")
            message(FATAL_ERROR "the installed quillkit --version says: ${out}")
        endif()
    endif()
    if(EXISTS "${WORK_DIR}/prefix/bin/designhost")
        check_component(design HAVE ${design_files}
            HAVE_NOT include/quillkit/HTMLParser.h "lib.*/libvcl50.*" "lib.*/libHTMLParser\\.a")
    endif()
    # The unit's archive holds nothing of its design-time half, defined or asked for: a program
    # built on it links no registration whatever its linker keeps.
    file(GLOB_RECURSE unit "${WORK_DIR}/prefix/*/libHTMLParser.a")
    check_no_design_time_code("${unit}" nm)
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
    # With the design component in the prefix, its component of the CMake package is there too.
    if(EXISTS "${PREFIX}/bin/designhost" AND NOT EXISTS "${WORK_DIR}/designer")
        message(FATAL_ERROR "${PREFIX} holds the design component, but find_package gave no "
                            "Quillkit::HTMLParserReg to build the designer with")
    endif()
elseif(MODE STREQUAL "versions")
    file(REMOVE_RECURSE "${WORK_DIR}")
    set(design OFF)
    if(EXISTS "${PREFIX}/bin/designhost")
        set(design ON)
    endif()
    run("find_package with versions and components"
        COMMAND ${CMAKE_COMMAND} -S "${consumer_dir}/versions" -B "${WORK_DIR}"
                "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                "-DVERSION=${VERSION}" "-DDESIGN=${design}" OUTPUT out)
    message(STATUS "${out}")
elseif(MODE STREQUAL "pkg-config")
    file(GLOB_RECURSE pc "${PREFIX}/quillkit.pc")
    get_filename_component(pc_dir "${pc}" DIRECTORY)
    file(REMOVE_RECURSE "${WORK_DIR}")
    pkg_config_consumer("${pc_dir}" "${WORK_DIR}" "${PREFIX}/include/quillkit")
elseif(MODE STREQUAL "readme")
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    file(READ "${SOURCE_DIR}/README.md" readme)
    string(FIND "${readme}" "```cpp\n" from)
    if(from EQUAL -1)
        message(FATAL_ERROR "the README has no C++ example")
    endif()
    math(EXPR from "${from} + 7")
    string(SUBSTRING "${readme}" ${from} -1 example)
    string(FIND "${example}" "```" to)
    string(SUBSTRING "${example}" 0 ${to} example)
    file(WRITE "${WORK_DIR}/example.cpp" "${example}")
    file(GLOB_RECURSE pc "${PREFIX}/quillkit.pc")
    get_filename_component(pc_dir "${pc}" DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
    run("pkg-config --cflags --libs" COMMAND pkg-config --cflags --libs quillkit OUTPUT flags)
    run("pkg-config --variable=libdir" COMMAND pkg-config --variable=libdir quillkit OUTPUT libdir)
    string(STRIP "${libdir}" libdir)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    run("compile the README's example"
        COMMAND "${CXX_COMPILER}" -std=c++17 -Wall -Wextra -Werror "${WORK_DIR}/example.cpp"
                -o "${WORK_DIR}/example" ${flags} "-Wl,-rpath,${libdir}")
    run("run the README's example" COMMAND "${WORK_DIR}/example" "${consumer_dir}/readme/page.html"
        OUTPUT out)
    file(READ "${consumer_dir}/readme/expected.html" expected)
    if(NOT out STREQUAL expected)
        file(WRITE "${WORK_DIR}/out.html" "${out}")
        message(FATAL_ERROR "the README's example wrote ${WORK_DIR}/out.html, not "
                            "${consumer_dir}/readme/expected.html:\n${out}")
    endif()
    message(STATUS "the README's example:\n${out}")
elseif(MODE STREQUAL "standards")
    # Each installed header alone, at the language level it needs and at the one below: at its
    # own it compiles clean; below, the one error is the header's own saying which level, and the
    # compiler stops there (the fatal error of the include that stops it) instead of going on
    # into the code. QuillkitVersion.h holds only macros and needs no level.
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    set(include_dir "${PREFIX}/include/quillkit")
    file(GLOB_RECURSE headers RELATIVE "${include_dir}" "${include_dir}/*.h")
    # The build and the install agree on what is public: the installed headers are the unit's
    # include/ folder and the platform's header folders, those of its design-time half included,
    # but for the start-up unit of packages (never installed), and the version header; nothing
    # of the pass's own.
    file(GLOB public RELATIVE "${SOURCE_DIR}/parser/include" "${SOURCE_DIR}/parser/include/*.h")
    file(GLOB_RECURSE platform RELATIVE "${SOURCE_DIR}/platform" "${SOURCE_DIR}/platform/vcl/*.h")
    file(GLOB_RECURSE platform_design RELATIVE "${SOURCE_DIR}/platform/design"
         "${SOURCE_DIR}/platform/design/vcl/*.h")
    list(REMOVE_ITEM platform_design vcl/SysInit.h)
    if(NOT EXISTS "${PREFIX}/bin/designhost")
        # A build without the package has no design-time half of the unit to install.
        list(REMOVE_ITEM public HTMLParserReg.h)
    endif()
    set(expected ${public} ${platform} ${platform_design} QuillkitVersion.h)
    list(SORT expected)
    set(installed ${headers})
    list(SORT installed)
    if(NOT installed STREQUAL expected)
        set(missing ${expected})
        list(REMOVE_ITEM missing ${installed})
        set(extra ${installed})
        list(REMOVE_ITEM extra ${expected})
        message(FATAL_ERROR "the installed headers are not the public ones: not installed: "
                            "${missing}; installed but not public: ${extra}")
    endif()
    list(REMOVE_ITEM headers QuillkitVersion.h)
    if(NOT headers MATCHES "HTMLTag\\.h")
        message(FATAL_ERROR "no installed headers in ${include_dir}: ${headers}")
    endif()
    set(checked 0)
    foreach(header IN LISTS headers)
        if(header MATCHES "^(HTMLParserReg|vcl/(TypInfo|Packages|Palette|NeedsCpp20))\\.h$")
            set(level 20)
            set(below 17)
        else()
            set(level 17)
            set(below 14)
        endif()
        file(WRITE "${WORK_DIR}/check.cpp" "#include \"${header}\"\n")
        run("${header} under C++${level}"
            COMMAND "${CXX_COMPILER}" -std=c++${level} -fsyntax-only -Wall -Wextra -Wpedantic
                    -Werror "-I${include_dir}" "${WORK_DIR}/check.cpp")
        execute_process(COMMAND "${CXX_COMPILER}" -std=c++${below} -fsyntax-only
                                "-I${include_dir}" "${WORK_DIR}/check.cpp"
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
        string(REGEX MATCHALL "[^\n]*error: [^\n]*" errors "${out}")
        list(LENGTH errors count)
        set(first "")
        if(count GREATER 0)
            list(GET errors 0 first)
        endif()
        if(rc EQUAL 0 OR NOT count EQUAL 2 OR
           NOT first MATCHES "headers need C\\+\\+${level} or later: compile with -std=c\\+\\+${level}")
            message(FATAL_ERROR "${header} under C++${below} gives ${count} errors, not its own "
                                "saying it needs C++${level}:\n${out}")
        endif()
        math(EXPR checked "${checked} + 1")
    endforeach()
    message(STATUS "${checked} headers say which standard they need")
elseif(MODE STREQUAL "add_subdirectory")
    build_and_run("${consumer_dir}/guest" "${WORK_DIR}/build" "-DQUILLKIT_SOURCE_DIR=${SOURCE_DIR}"
                  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON)
    install_and_run_guest("${WORK_DIR}/build")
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
    install_and_run_guest("${WORK_DIR}/build")
elseif(MODE STREQUAL "deb_build")
    file(REMOVE_RECURSE "${WORK_DIR}")
    # lintian runs inside: an error or a warning fails the build.
    run("scripts/package" COMMAND "${SOURCE_DIR}/scripts/package" --out "${WORK_DIR}/package"
        OUTPUT out)
    message(STATUS "${out}")
    string(REGEX MATCH "^[0-9]+" major "${VERSION}")
    set(library libvcl50-${major})
    # Each package: its Section, the regular expressions its files must all match (besides the
    # copyright and changelog in /usr/share/doc/<package>/) and the files it must have.
    set(lib "usr/lib/[a-z0-9_-]+")
    set(packages ${library} quillkit tagscope quillkit-dev)
    set(section_${library} libs)
    set(files_${library} "${lib}/libvcl50\\.so\\.${major}" "${lib}/libvcl50\\.so\\.${VERSION}")
    set(needs_${library} "${lib}/libvcl50\\.so\\.${VERSION}")
    set(section_quillkit text)
    set(files_quillkit usr/bin/quillkit "usr/share/man/man1/quillkit\\.1\\.gz"
                       usr/share/bash-completion/completions/quillkit
                       usr/share/zsh/vendor-completions/_quillkit)
    set(needs_quillkit usr/bin/quillkit)
    set(section_tagscope x11)
    set(files_tagscope usr/bin/Tagscope "${lib}/tagscope/.*" "usr/share/(applications|icons|man)/.*")
    set(needs_tagscope usr/bin/Tagscope)
    set(section_quillkit-dev libdevel)
    set(files_quillkit-dev "usr/include/quillkit/.*" "${lib}/libHTMLParser\\.a"
                           "${lib}/libvcl50\\.so" "${lib}/cmake/Quillkit/.*"
                           "${lib}/pkgconfig/quillkit\\.pc")
    set(needs_quillkit-dev "usr/include/quillkit/HTMLParser\\.h")
    # python3-quillkit, when scripts/package builds the Python module (pybind11 is there).
    if(PYTHON_PACKAGE)
        list(APPEND packages python3-quillkit)
        set(section_python3-quillkit python)
        set(files_python3-quillkit
            "usr/lib/python3/dist-packages/quillkit/(__init__\\.pyi?|py\\.typed|_quillkit\\.cpython-[0-9]+-[a-z0-9_-]+\\.so)"
            "usr/lib/python3/dist-packages/quillkit-${VERSION}\\.dist-info/(METADATA|top_level\\.txt)")
        set(needs_python3-quillkit "usr/lib/python3/dist-packages/quillkit/__init__\\.py"
                                   "usr/lib/python3/dist-packages/quillkit-${VERSION}\\.dist-info/METADATA")
    endif()
    file(GLOB debs RELATIVE "${WORK_DIR}/package" "${WORK_DIR}/package/*.deb")
    set(expected_debs)
    foreach(name IN LISTS packages)
        set(deb "${WORK_DIR}/package/${name}_${VERSION}_amd64.deb")
        list(APPEND expected_debs "${name}_${VERSION}_amd64.deb")
        if(NOT EXISTS "${deb}")
            message(FATAL_ERROR "scripts/package made no ${name}; it made: ${debs}")
        endif()
        run("dpkg-deb -f ${name}" COMMAND dpkg-deb -f "${deb}" Package Version Section OUTPUT fields)
        if(NOT fields STREQUAL "Package: ${name}\nVersion: ${VERSION}\nSection: ${section_${name}}\n")
            message(FATAL_ERROR "${name}: the fields are\n${fields}")
        endif()
        run("dpkg-deb -c ${name}" COMMAND dpkg-deb -c "${deb}" OUTPUT listing)
        string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" files "${listing}")
        string(REGEX REPLACE "( -> [^\n]*)?\n" "" files "${files}")
        string(REPLACE "./" "" files "${files}")
        # Every package's documents: the Debian copyright and changelog, README, CHANGELOG and
        # LICENSE.
        set(docs copyright changelog.gz README.md CHANGELOG.md LICENSE)
        foreach(doc IN LISTS docs)
            if(NOT listing MATCHES "\\./usr/share/doc/${name}/${doc}\n")
                message(FATAL_ERROR "${name} lacks /usr/share/doc/${name}/${doc}:\n${listing}")
            endif()
        endforeach()
        list(FILTER files EXCLUDE REGEX
             "^usr/share/doc/${name}/(copyright|changelog\\.gz|README\\.md|CHANGELOG\\.md|LICENSE)$")
        # The description as apt shows it: the synopsis, then what the library does now, with
        # nothing of CMake's list syntax in it.
        run("dpkg-deb -f ${name} Description" COMMAND dpkg-deb -f "${deb}" Description
            OUTPUT description)
        if(description MATCHES "[;\"]|written anew\\.|^Description: [^\n]*\n \\.\n" OR
           NOT description MATCHES "\n Quillkit rewrites HTML documents in one forward pass,")
            message(FATAL_ERROR "${name}: the description is\n${description}")
        endif()
        run("dpkg-deb -f ${name} Multi-Arch" COMMAND dpkg-deb -f "${deb}" Multi-Arch
            OUTPUT multiarch)
        if(name STREQUAL library AND NOT multiarch STREQUAL "same\n")
            message(FATAL_ERROR "${name} is not Multi-Arch: same, but '${multiarch}'")
        endif()
        set(stray ${files})
        foreach(pattern IN LISTS files_${name})
            list(FILTER stray EXCLUDE REGEX "^${pattern}$")
        endforeach()
        set(lacks)
        foreach(pattern IN LISTS needs_${name})
            set(found ${files})
            list(FILTER found INCLUDE REGEX "^${pattern}$")
            if(NOT found)
                list(APPEND lacks "${pattern}")
            endif()
        endforeach()
        if(stray OR lacks)
            message(FATAL_ERROR "${name} holds what is not its own (${stray}) or lacks "
                                "${lacks}:\n${files}")
        endif()
    endforeach()
    list(SORT debs)
    list(SORT expected_debs)
    if(NOT debs STREQUAL expected_debs)
        message(FATAL_ERROR "scripts/package made ${debs}, not ${expected_debs}")
    endif()

    # The relations: programs built against libvcl50 ask for this version or any later one of
    # the same SONAME; the development files fit only the library of the same build; only the
    # demo needs Qt.
    set(package "${WORK_DIR}/package")
    run("shlibs" COMMAND dpkg-deb -I "${package}/${library}_${VERSION}_amd64.deb" shlibs
        OUTPUT shlibs)
    if(NOT shlibs STREQUAL "libvcl50 ${major} ${library} (>= ${VERSION})\n")
        message(FATAL_ERROR "${library}'s shlibs file says: ${shlibs}")
    endif()
    foreach(name ${library} quillkit tagscope quillkit-dev)
        run("Depends of ${name}" COMMAND dpkg-deb -f "${package}/${name}_${VERSION}_amd64.deb" Depends
            OUTPUT depends_${name})
        string(STRIP "${depends_${name}}" depends_${name})
    endforeach()
    foreach(name quillkit tagscope)
        if(NOT depends_${name} MATCHES "(^|, )${library} \\(>= ${VERSION}\\)(,|$)")
            message(FATAL_ERROR "${name} depends on '${depends_${name}}', not on ${library} (>= ${VERSION})")
        endif()
    endforeach()
    if(PYTHON_PACKAGE)
        run("Depends of python3-quillkit"
            COMMAND dpkg-deb -f "${package}/python3-quillkit_${VERSION}_amd64.deb" Depends
            OUTPUT depends_python)
        if(NOT depends_python MATCHES "(^|, )${library} \\(>= ${VERSION}\\)(,|$)" OR
           NOT depends_python MATCHES "(^|, )python3 \\(>= 3\\.[0-9]+~\\), python3 \\(<< 3\\.[0-9]+\\)")
            message(FATAL_ERROR "python3-quillkit depends on '${depends_python}'")
        endif()
    endif()
    if(NOT depends_quillkit-dev STREQUAL "${library} (= ${VERSION})")
        message(FATAL_ERROR "quillkit-dev depends on '${depends_quillkit-dev}'")
    endif()
    foreach(name ${library} quillkit quillkit-dev)
        if(depends_${name} MATCHES "qt")
            message(FATAL_ERROR "${name} depends on Qt: ${depends_${name}}")
        endif()
    endforeach()
    if(NOT depends_tagscope MATCHES "libqt6widgets6")
        message(FATAL_ERROR "tagscope does not depend on Qt Widgets: ${depends_tagscope}")
    endif()

    # What installing quillkit brings to an empty system, as apt works it out from this machine's
    # package lists (a simulation against an empty status, in memory): nothing of Qt. The same
    # count for tagscope shows the check sees Qt where it is. Without package lists (no
    # apt-get update yet) the Depends fields above are the whole check.
    find_program(APT_GET apt-get)
    if(APT_GET)
        file(TOUCH "${WORK_DIR}/empty-status")
        foreach(name quillkit tagscope)
            execute_process(COMMAND "${APT_GET}" install --simulate --no-install-recommends
                        -o "Dir::State::status=${WORK_DIR}/empty-status"
                        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
                        -o Debug::NoLocking=1
                        "${package}/${library}_${VERSION}_amd64.deb"
                        "${package}/${name}_${VERSION}_amd64.deb"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
            string(REGEX MATCHALL "\nInst [^ ]+" brought_${name} "\n${out}")
            string(REPLACE "\nInst " "" brought_${name} "${brought_${name}}")
        endforeach()
        if(rc EQUAL 0 AND brought_quillkit)
            set(qt ${brought_quillkit})
            list(FILTER qt INCLUDE REGEX "qt")
            if(qt)
                message(FATAL_ERROR "installing quillkit brings Qt: ${qt}")
            endif()
            set(qt ${brought_tagscope})
            list(FILTER qt INCLUDE REGEX "^libqt6")
            if(NOT qt)
                message(FATAL_ERROR "the simulation finds no Qt even for tagscope: ${brought_tagscope}")
            endif()
            list(LENGTH brought_quillkit count)
            message(STATUS "installing quillkit on an empty system brings ${count} packages: "
                           "${brought_quillkit}")
        else()
            message(STATUS "apt-get cannot resolve without package lists; Depends checked only")
        endif()
    endif()
elseif(MODE STREQUAL "debian")
    # The packages of deb_build (PACKAGE_DIR) installed with dpkg -i into a scratch root: an empty
    # database of its own, so the packages' dependencies (the C and C++ runtimes of this machine,
    # Qt) are not known there and are let through.
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(GLOB debs "${PACKAGE_DIR}/*.deb")
    set(root "${WORK_DIR}/root")
    file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates")
    file(TOUCH "${root}/var/lib/dpkg/status")
    run("dpkg --root -i" COMMAND dpkg "--root=${root}" --force-depends --force-not-root
                                 --no-triggers -i ${debs})
    string(REGEX MATCH "^[0-9]+" major "${VERSION}")
    run("dpkg --root -l" COMMAND dpkg "--root=${root}" -l libvcl50-${major} quillkit tagscope
                                 quillkit-dev OUTPUT listed)
    foreach(name libvcl50-${major} quillkit tagscope quillkit-dev)
        # A Multi-Arch: same package is listed with its architecture.
        if(NOT listed MATCHES "ii +${name}(:[a-z0-9]+)? +${VERSION}")
            message(FATAL_ERROR "${name} is not installed in ${root}:\n${listed}")
        endif()
    endforeach()
    # The Python module imports from the root and rewrites, finding libvcl50.so.0 where its
    # package put it; importlib.metadata finds the package's dist-info there, with this version.
    file(GLOB python_deb "${PACKAGE_DIR}/python3-quillkit_*.deb")
    if(python_deb)
        file(GLOB_RECURSE vcl50 "${root}/usr/lib/libvcl50.so.${major}")
        get_filename_component(vcl50_dir "${vcl50}" DIRECTORY)
        find_program(PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
        set(site "${root}/usr/lib/python3/dist-packages")
        string(CONCAT probe "import importlib.metadata as m, quillkit; "
                            "d = m.distribution('quillkit'); print(quillkit.__file__, "
                            "quillkit.rewrite('<A>'), d.version, d.locate_file('quillkit'))")
        run("import quillkit" COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${site}"
                "LD_LIBRARY_PATH=${vcl50_dir}" "${PYTHON3}" -c "${probe}" OUTPUT out)
        if(NOT out STREQUAL "${site}/quillkit/__init__.py <A> ${VERSION} ${site}/quillkit\n")
            message(FATAL_ERROR "the installed module says: ${out}")
        endif()
    endif()
    # The tool as a user installs it, alone with its library in a root of its own, and put to
    # work on a page.
    set(tool_root "${WORK_DIR}/tool-root")
    file(MAKE_DIRECTORY "${tool_root}/var/lib/dpkg/info" "${tool_root}/var/lib/dpkg/updates")
    file(TOUCH "${tool_root}/var/lib/dpkg/status")
    run("dpkg --root -i quillkit" COMMAND dpkg "--root=${tool_root}" --force-depends
            --force-not-root --no-triggers -i "${PACKAGE_DIR}/libvcl50-${major}_${VERSION}_amd64.deb"
            "${PACKAGE_DIR}/quillkit_${VERSION}_amd64.deb")
    file(WRITE "${WORK_DIR}/page.html" "<p>A <img src=a.gif alt='x'> b</p>\n")
    run("the installed quillkit rewrite"
        COMMAND "${tool_root}/usr/bin/quillkit" rewrite --set img.src=/x.gif "${WORK_DIR}/page.html"
        OUTPUT out)
    # However the tool writes tags by default, the value is the new one and the text stays.
    if(NOT out MATCHES "^<[pP]>A <[iI][mM][gG] [sS][rR][cC]=\"?/x\\.gif\"? [aA][lL][tT]='x'> b</[pP]>\n$")
        message(FATAL_ERROR "the installed quillkit rewrote the page as: ${out}")
    endif()
    file(GLOB_RECURSE tool_files LIST_DIRECTORIES false RELATIVE "${tool_root}" "${tool_root}/usr/*")
    list(FILTER tool_files INCLUDE REGEX "[Qq]t|[Tt]agscope|include/")
    if(tool_files)
        message(FATAL_ERROR "installing quillkit brought: ${tool_files}")
    endif()
    message(STATUS "quillkit alone: ${out}")

    build_and_run("${consumer_dir}" "${WORK_DIR}/find_package" "-DCMAKE_PREFIX_PATH=${root}/usr"
                  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
    file(GLOB_RECURSE pc "${root}/usr/quillkit.pc")
    get_filename_component(pc_dir "${pc}" DIRECTORY)
    # The .pc file names /usr as it is, and the root is given to pkg-config as its sysroot.
    file(STRINGS "${pc}" pc_prefix REGEX "^prefix=")
    if(NOT pc_prefix STREQUAL "prefix=/usr")
        message(FATAL_ERROR "the packaged quillkit.pc says '${pc_prefix}', not prefix=/usr")
    endif()
    pkg_config_consumer("${pc_dir}" "${WORK_DIR}/pkg-config" /usr/include/quillkit SYSROOT "${root}")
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
            string(REPLACE "." "\\." version_re "${VERSION}")
            if(NOT out MATCHES "^quillkit ${version_re}(\n|$)")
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
elseif(MODE STREQUAL "system_prefix")
    file(REMOVE_RECURSE "${WORK_DIR}")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    # Exit status 77: the test is skipped (not root, or no mount namespace to be had).
    execute_process(COMMAND sh "${consumer_dir}/system-prefix.sh" "${BUILD_DIR}" "${WORK_DIR}"
                            "${CXX_COMPILER}" "${CMAKE_COMMAND}" "${consumer_dir}/main.cpp"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    message(STATUS "${out}")
    if(rc EQUAL 77)
        message(STATUS "skipped")
        # A message(FATAL_ERROR) exits with 1; SKIP_REGULAR_EXPRESSION marks the skip.
        message("QUILLKIT_TEST_SKIPPED")
    elseif(NOT rc EQUAL 0)
        message(FATAL_ERROR "system-prefix.sh failed (${rc})")
    endif()
else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
