# kivo_set_warnings(target): the project's warning set; -Werror when KIVO_WERROR is on.
function(kivo_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wformat=2)
    if(KIVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# kivo_internal_library(name sources...): a static archive of libkivo's internals, hidden visibility,
# linked whole into libkivo.so and directly into the unit tests.
function(kivo_internal_library name)
    add_library(${name} STATIC ${ARGN})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC kivo_vocabulary)
    kivo_set_warnings(${name})
endfunction()

# kivo_module(target output-name sources...): a module that libkivo loads at run time by its path in
# the private directory (no soname, no library link); hidden visibility but for its entry point.
function(kivo_module target output_name)
    add_library(${target} MODULE ${ARGN})
    # clang leaves the sanitizer runtime to the program, so a sanitised module has undefined symbols.
    if(NOT (KIVO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME ${output_name}
        LIBRARY_OUTPUT_DIRECTORY ${KIVO_PRIVATE_OUTPUT_DIRECTORY}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    kivo_set_warnings(${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${KIVO_INSTALL_PRIVATE_LIBDIR} COMPONENT lib)
endfunction()
