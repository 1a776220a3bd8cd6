# corvanel_add_test(NAME name SOURCES a.cpp b.cpp [LIBS lib...] [LABELS l...] [TIMEOUT s]
#                   [OWN_FLAGS] [WINDOWS] [RUN_SERIAL])
# One test program per module, registered with CTest test by test. The label "threads" marks
# the programs whose code under test runs threads: the target corvanel_threaded_tests builds just
# those, for the thread sanitizer (ctest -L threads). The programs share the precompiled headers
# of corvanel_test_pch; OWN_FLAGS marks a program compiled with other flags (Qt's
# position-independent code), which could not use them. WINDOWS marks a program that is also
# built for Windows, where it runs under wine (the toolchain's emulator); a Windows build leaves
# the others out. RUN_SERIAL marks a program whose tests change something every other test may
# see (a device registered in the shared wine prefix): they run alone.
# With CORVANEL_TESTS_PER_PROGRAM (the default on Windows) each program is one CTest test, all its
# tests in one process: for where a process start costs more than most tests (under wine, under
# the sanitizers).
if(WIN32)
    # Debian's GoogleTest is built for the host; its sources (package googletest) are built
    # for Windows here, under the names find_package gives on Linux.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(library gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${library})
            add_library(GTest::${library} ALIAS ${library})
        endif()
    endforeach()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)
add_custom_target(corvanel_threaded_tests)
if(WIN32)
    set(per_program_default ON)
else()
    set(per_program_default OFF)
endif()
option(CORVANEL_TESTS_PER_PROGRAM "Each test program is one CTest test" ${per_program_default})

function(corvanel_add_test)
    cmake_parse_arguments(T "OWN_FLAGS;WINDOWS;RUN_SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(WIN32 AND NOT T_WINDOWS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(CORVANEL_TESTS_PER_PROGRAM)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")  # a whole program at a time
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE corvanel_test_support ${T_LIBS} GTest::gmock GTest::gtest_main
                                            corvanel_warnings)
    if(NOT T_OWN_FLAGS)
        target_precompile_headers(${T_NAME} REUSE_FROM corvanel_test_pch)
    endif()
    set(properties TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND properties LABELS "${T_LABELS}")
    endif()
    if(T_RUN_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if("threads" IN_LIST T_LABELS)
        add_dependencies(corvanel_threaded_tests ${T_NAME})
    endif()
    if(CORVANEL_TESTS_PER_PROGRAM)
        # Its output names any test that failed; nothing runs at build time to list them.
        add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1
                 WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
        set_tests_properties(${T_NAME} PROPERTIES ${properties})
        return()
    endif()
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES ${properties}
        DISCOVERY_TIMEOUT 60)
endfunction()
