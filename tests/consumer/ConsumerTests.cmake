# The library as other projects get it, each way a test of its own: the installed tree through
# find_package (g++ and clang++ at its default standard, version ranges and components) and
# through pkg-config, its headers under too old a standard (g++ and clang++), a system prefix
# with ldconfig, the source tree through add_subdirectory and FetchContent (each guest installed
# and run), and the Debian packages, checked and installed into a scratch root. Not under the
# sanitizers: the installed libraries would then need the sanitizer runtime in the consumers too.
if(QUILLKIT_SANITIZE OR QUILLKIT_FUZZ)
    return()
endif()
set(consumer_run ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER})
set(consumer_script ${CMAKE_CURRENT_LIST_DIR}/run.cmake)
set(consumer_work ${CMAKE_CURRENT_BINARY_DIR}/consumer-work)

if(QUILLKIT_INSTALL)
    add_test(NAME InstalledPackage.Install
        COMMAND ${consumer_run} -DMODE=install -DBUILD_DIR=${CMAKE_BINARY_DIR}
                -DWORK_DIR=${consumer_work}/install -P ${consumer_script})
    set_tests_properties(InstalledPackage.Install PROPERTIES FIXTURES_SETUP quillkit_installed)
    set(prefix ${consumer_work}/install/prefix)

    add_test(NAME InstalledPackage.FindPackageConsumer
        COMMAND ${consumer_run} -DMODE=find_package -DPREFIX=${prefix}
                -DWORK_DIR=${consumer_work}/find_package -P ${consumer_script})
    find_program(QUILLKIT_CLANGXX NAMES clang++)
    if(QUILLKIT_CLANGXX)
        add_test(NAME InstalledPackage.FindPackageConsumerClang
            COMMAND ${consumer_run} -DMODE=find_package -DPREFIX=${prefix}
                    -DCXX_COMPILER=${QUILLKIT_CLANGXX}
                    -DWORK_DIR=${consumer_work}/find_package_clang -P ${consumer_script})
    else()
        message(STATUS "clang++ not found: the clang consumer test is not run (scripts/setup)")
    endif()
    add_test(NAME InstalledPackage.FindPackageVersionsAndComponents
        COMMAND ${consumer_run} -DMODE=versions -DPREFIX=${prefix}
                -DWORK_DIR=${consumer_work}/versions -P ${consumer_script})
    add_test(NAME InstalledPackage.PkgConfigConsumer
        COMMAND ${consumer_run} -DMODE=pkg-config -DPREFIX=${prefix}
                -DWORK_DIR=${consumer_work}/pkg-config -P ${consumer_script})
    add_test(NAME InstalledPackage.ReadmeExample
        COMMAND ${consumer_run} -DMODE=readme -DPREFIX=${prefix}
                -DWORK_DIR=${consumer_work}/readme -P ${consumer_script})
    add_test(NAME InstalledPackage.HeadersSayTheirStandard
        COMMAND ${consumer_run} -DMODE=standards -DPREFIX=${prefix}
                -DWORK_DIR=${consumer_work}/standards -P ${consumer_script})
    set_tests_properties(InstalledPackage.FindPackageConsumer
                         InstalledPackage.FindPackageVersionsAndComponents
                         InstalledPackage.PkgConfigConsumer InstalledPackage.ReadmeExample
                         InstalledPackage.HeadersSayTheirStandard
        PROPERTIES FIXTURES_REQUIRED quillkit_installed)
    # Into /usr/local, then ldconfig, in a mount namespace of its own (as root only).
    add_test(NAME InstalledPackage.SystemPrefixWithLdconfig
        COMMAND ${consumer_run} -DMODE=system_prefix -DBUILD_DIR=${CMAKE_BINARY_DIR}
                -DWORK_DIR=${consumer_work}/system_prefix -P ${consumer_script})
    set_tests_properties(InstalledPackage.SystemPrefixWithLdconfig PROPERTIES
        SKIP_REGULAR_EXPRESSION "QUILLKIT_TEST_SKIPPED")
    if(QUILLKIT_CLANGXX)
        add_test(NAME InstalledPackage.HeadersSayTheirStandardClang
            COMMAND ${consumer_run} -DMODE=standards -DPREFIX=${prefix}
                    -DCXX_COMPILER=${QUILLKIT_CLANGXX}
                    -DWORK_DIR=${consumer_work}/standards_clang -P ${consumer_script})
        set_tests_properties(InstalledPackage.FindPackageConsumerClang
                             InstalledPackage.HeadersSayTheirStandardClang
            PROPERTIES FIXTURES_REQUIRED quillkit_installed)
    endif()

    # The packages are built from the source tree in a build of their own by scripts/package
    # (lintian included), checked, then installed into a scratch root.
    add_test(NAME DebianPackages.BuildAndCheck
        COMMAND ${consumer_run} -DMODE=deb_build -DWORK_DIR=${consumer_work}/deb_build
                -DPYTHON_PACKAGE=$<BOOL:${pybind11_FOUND}> -P ${consumer_script})
    set_tests_properties(DebianPackages.BuildAndCheck PROPERTIES FIXTURES_SETUP quillkit_debs)
    add_test(NAME DebianPackages.InstallAndConsume
        COMMAND ${consumer_run} -DMODE=debian -DPACKAGE_DIR=${consumer_work}/deb_build/package
                -DWORK_DIR=${consumer_work}/debian -P ${consumer_script})
    set_tests_properties(DebianPackages.InstallAndConsume PROPERTIES
        FIXTURES_REQUIRED quillkit_debs)
endif()

# CHANGELOG.md and the Debian changelog: the same versions, release state and dates.
add_test(NAME Changelogs.AgreeWithEachOtherAndTheVersion
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_CURRENT_LIST_DIR}/CheckChangelogs.cmake)

add_test(NAME SourceTree.AddSubdirectoryConsumer
    COMMAND ${consumer_run} -DMODE=add_subdirectory -DWORK_DIR=${consumer_work}/add_subdirectory
            -P ${consumer_script})
add_test(NAME SourceTree.FetchContentConsumer
    COMMAND ${consumer_run} -DMODE=fetchcontent -DWORK_DIR=${consumer_work}/fetchcontent
            -P ${consumer_script})
