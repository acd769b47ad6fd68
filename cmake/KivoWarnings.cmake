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
