# The pkg-config file kivo.pc, and the .deb and .rpm packages that CPack builds from the install
# rules, one package per install component:
#   lib      libkivo1 / kivo-libs     libkivo.so.1 and its private platform libraries in <libdir>/kivo
#   runkivo  runkivo  / kivo          the launcher and everything else installed (the default component)
#   dev      libkivo-dev / kivo-devel the header, the libkivo.so link and kivo.pc
# scripts/package configures one build tree per format (KIVO_PACKAGE_STYLE deb or rpm, prefix /usr)
# and lints the results.

set(KIVO_PACKAGE_STYLE "" CACHE STRING
    "Package format the install rules are laid out for (deb or rpm); empty installs no package documentation")
set(KIVO_PACKAGE_MAINTAINER "kivo maintainers <maintainers@users.noreply.c-seed-79aadcaf.example>"
    CACHE STRING "Maintainer of the packages")

# kivo.pc finds its prefix from its own place, so the same file serves every install prefix.
file(RELATIVE_PATH kivo_pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" kivo_pc_to_prefix "${kivo_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kivo.pc.in ${PROJECT_BINARY_DIR}/kivo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kivo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

set(kivo_components lib runkivo dev)
if(KIVO_PACKAGE_STYLE STREQUAL "rpm")
    set(kivo_package_lib kivo-libs)
    set(kivo_package_runkivo kivo)
    set(kivo_package_dev kivo-devel)
else()
    set(kivo_package_lib libkivo${PROJECT_VERSION_MAJOR})
    set(kivo_package_runkivo runkivo)
    set(kivo_package_dev libkivo-dev)
endif()

# Each package carries its copyright and changelog in its own documentation directory.
set(kivo_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
if(KIVO_PACKAGE_STYLE STREQUAL "deb")
    find_program(KIVO_GZIP gzip REQUIRED)
    # -n: no name or time stamp, so the same changelog always makes the same file.
    execute_process(COMMAND ${KIVO_GZIP} -9 -n -c ${kivo_packaging_dir}/changelog
        OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kivo_packaging_dir}/changelog)
endif()
if(KIVO_PACKAGE_STYLE STREQUAL "deb")
    foreach(component IN LISTS kivo_components)
        set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${kivo_package_${component}})
        install(FILES ${kivo_packaging_dir}/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir}
            COMPONENT ${component})
    endforeach()
elseif(KIVO_PACKAGE_STYLE STREQUAL "rpm")
    # The copyright as the %license file of the packages with files outside the library directory
    # (rpmlint wants nothing else in a library package).
    foreach(component runkivo dev)
        set(license_dir ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${kivo_package_${component}})
        install(FILES ${kivo_packaging_dir}/copyright DESTINATION ${license_dir} COMPONENT ${component})
        string(TOUPPER ${component} upper)
        set(CPACK_RPM_${upper}_USER_FILELIST "%license ${CMAKE_INSTALL_PREFIX}/${license_dir}/copyright")
    endforeach()
endif()

set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "kivo")
set(CPACK_PACKAGE_CONTACT "${KIVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Each package's first description line is its own summary, so no common summary is set.
set(kivo_description_tail
    "libkivo applies a bundle of firmware, driver and software update packages
to a Linux server, records every step in an XML update log, resumes the run
after the reboots the packages ask for, and answers progress, validate and
clean calls.")
set(CPACK_COMPONENTS_ALL ${kivo_components})
set(kivo_summary_lib "Server update bundle library")
set(kivo_summary_runkivo "Server update bundle launcher")
set(kivo_summary_dev "Server update bundle library (development files)")
set(kivo_body_lib "${kivo_description_tail}
.
This package holds the shared library with its private platform libraries.")
set(kivo_body_runkivo "${kivo_description_tail}
.
This package holds runkivo, which calls the library from the command line
and for the boot-time resume, with its manual pages and bash completion.")
set(kivo_body_dev "${kivo_description_tail}
.
This package holds the header kivo/kivo.h, the link libkivo.so and the
pkg-config file kivo.pc.")
foreach(component IN LISTS kivo_components)
    string(TOUPPER ${component} upper)
    set(CPACK_COMPONENT_${upper}_DESCRIPTION "${kivo_summary_${component}}\n${kivo_body_${component}}")
    set(CPACK_RPM_${upper}_PACKAGE_SUMMARY "${kivo_summary_${component}}")
    set(CPACK_RPM_${upper}_PACKAGE_DESCRIPTION "${kivo_body_${component}}")
endforeach()
# The .deb build strips the binaries itself while it moves their debug information into the
# -dbgsym packages; rpmbuild gets stripped files.
if(KIVO_PACKAGE_STYLE STREQUAL "rpm")
    set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE kivo)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
if(NOT KIVO_PACKAGE_STYLE STREQUAL "rpm")
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KivoFixDbgsym.cmake)
endif()
set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${kivo_package_lib})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# The library installs RPM packages of a bundle with rpm; tar, for tarball packages, is essential.
set(CPACK_DEBIAN_LIB_PACKAGE_RECOMMENDS rpm)
# The symbols file lists the exported entry points with the version that brought each.
configure_file(${kivo_packaging_dir}/symbols.in ${PROJECT_BINARY_DIR}/debian-control/symbols @ONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${kivo_packaging_dir}/prerm ${kivo_packaging_dir}/triggers
    ${kivo_packaging_dir}/postinst ${kivo_packaging_dir}/postrm ${PROJECT_BINARY_DIR}/debian-control/symbols)
set(CPACK_DEBIAN_RUNKIVO_PACKAGE_NAME ${kivo_package_runkivo})
set(CPACK_DEBIAN_RUNKIVO_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_RUNKIVO_PACKAGE_CONTROL_EXTRA ${kivo_packaging_dir}/prerm)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${kivo_package_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "System Environment/Base")
set(CPACK_RPM_LIB_PACKAGE_NAME ${kivo_package_lib})
set(CPACK_RPM_RUNKIVO_PACKAGE_NAME ${kivo_package_runkivo})
set(CPACK_RPM_DEV_PACKAGE_NAME ${kivo_package_dev})
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_DEV_PACKAGE_GROUP "Development/Libraries")
set(CPACK_RPM_RUNKIVO_PACKAGE_REQUIRES "${kivo_package_lib} = ${PROJECT_VERSION}")
set(CPACK_RPM_DEV_PACKAGE_REQUIRES "${kivo_package_lib} = ${PROJECT_VERSION}")
set(CPACK_RPM_LIB_PRE_UNINSTALL_SCRIPT_FILE ${kivo_packaging_dir}/prerm)
set(CPACK_RPM_RUNKIVO_PRE_UNINSTALL_SCRIPT_FILE ${kivo_packaging_dir}/prerm)
set(CPACK_RPM_LIB_POST_INSTALL_SCRIPT_FILE ${kivo_packaging_dir}/ldconfig)
set(CPACK_RPM_LIB_POST_UNINSTALL_SCRIPT_FILE ${kivo_packaging_dir}/ldconfig)
set(CPACK_RPM_CHANGELOG_FILE ${kivo_packaging_dir}/rpm-changelog)
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_DATADIR}/bash-completion
    ${CMAKE_INSTALL_FULL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_FULL_MANDIR}
    ${CMAKE_INSTALL_FULL_MANDIR}/man1 ${CMAKE_INSTALL_FULL_MANDIR}/man7 ${CMAKE_INSTALL_FULL_DATADIR}/licenses)
# rpmbuild opens an rpm database; on Debian its default is ~/.rpmdb, which a build must not create.
# Build-id links would claim /usr/lib/.build-id, which other packages share.
# The private platform libraries are neither offered to nor asked of other packages.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _dbpath ${PROJECT_BINARY_DIR}/_CPack_Packages/rpmdb
%define _build_id_links none
%define packager ${KIVO_PACKAGE_MAINTAINER}
%global __provides_exclude_from ^${CMAKE_INSTALL_FULL_LIBDIR}/${KIVO_PRIVATE_LIBDIR_NAME}/.*$
%global __requires_exclude ^lib(vornsupt|zetcs|zetintf)\\.so.*$")

if(KIVO_PACKAGE_STYLE STREQUAL "rpm")
    set(CPACK_GENERATOR RPM)
else()
    set(CPACK_GENERATOR DEB)
endif()

include(CPack)
cpack_add_component(lib DISPLAY_NAME "${kivo_package_lib}")
cpack_add_component(runkivo DISPLAY_NAME "${kivo_package_runkivo}" DEPENDS lib)
cpack_add_component(dev DISPLAY_NAME "${kivo_package_dev}" DEPENDS lib)
