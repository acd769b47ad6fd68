# kivo_add_test(NAME n SOURCES s... [LIBS l...] [SANDBOX] [NEEDS tool...] [TIMEOUT t])
#
# One GoogleTest binary, registered with CTest as one test. SANDBOX runs the whole binary inside
# tests/sandbox/run (private mount namespace over the system paths); a sandbox that cannot be made
# exits 77, which CTest reports as skipped. NEEDS names the programs the test runs (or python3:MODULE):
# where one is missing the test is skipped the same way (tests/support/needs).
function(kivo_add_test)
    cmake_parse_arguments(T "SANDBOX" "NAME;TIMEOUT" "SOURCES;LIBS;NEEDS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE
        KIVO_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
        KIVO_VERSION="${PROJECT_VERSION}")
    kivo_set_warnings(${T_NAME})
    set(command $<TARGET_FILE:${T_NAME}>)
    if(T_SANDBOX)
        set(command ${PROJECT_SOURCE_DIR}/tests/sandbox/run ${command})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    kivo_add_command_test(NAME ${T_NAME} NEEDS ${T_NEEDS} TIMEOUT ${T_TIMEOUT} COMMAND ${command})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "KIVO_SKIP_REBOOT=1")
endfunction()

# kivo_add_command_test(NAME n [NEEDS tool...] [TIMEOUT t] COMMAND command arg...)
#
# A test that is a program or script. Exit status 77 means skipped (no sandbox, or a tool of NEEDS
# is missing); the default time limit is 600 seconds.
function(kivo_add_command_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "NEEDS;COMMAND" ${ARGN})
    set(command ${T_COMMAND})
    if(T_NEEDS)
        set(command ${PROJECT_SOURCE_DIR}/tests/support/needs ${T_NEEDS} -- ${command})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${command})
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${T_TIMEOUT})
endfunction()
