# kivo_add_test(NAME n SOURCES s... [LIBS l...] [SANDBOX] [TIMEOUT t])
#
# One GoogleTest binary, registered with CTest as one test. SANDBOX runs the whole binary inside
# tests/sandbox/run (private mount namespace over the system paths); a sandbox that cannot be made
# exits 77, which CTest reports as skipped.
function(kivo_add_test)
    cmake_parse_arguments(T "SANDBOX" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE
        KIVO_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
        KIVO_VERSION="${PROJECT_VERSION}")
    kivo_set_warnings(${T_NAME})
    if(T_SANDBOX)
        add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tests/sandbox/run $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "KIVO_SKIP_REBOOT=1")
endfunction()
