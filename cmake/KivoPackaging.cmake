# The pkg-config file kivo.pc, and the .deb and .rpm packages that CPack builds from the install
# rules: the library, its support libraries, the launcher, the public header and kivo.pc.

# kivo.pc finds its prefix from its own place, so the same file serves every install prefix.
file(RELATIVE_PATH kivo_pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" kivo_pc_to_prefix "${kivo_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kivo.pc.in ${PROJECT_BINARY_DIR}/kivo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kivo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "kivo")
set(CPACK_PACKAGE_CONTACT "kivo maintainers <kivo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Applies bundles of firmware, driver and software update packages to a server")
set(CPACK_PACKAGE_DESCRIPTION
    "libkivo.so applies a bundle of update packages to a Linux server, records every step in an XML
update log, resumes the run after the reboots the packages ask for, and answers progress, validate
and clean calls. The package holds the library, its support libraries, the runkivo launcher, the
public header kivo/kivo.h and the pkg-config file kivo.pc.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)

find_program(KIVO_RPMBUILD rpmbuild)
if(KIVO_RPMBUILD)
    set(CPACK_GENERATOR "DEB;RPM")
else()
    set(CPACK_GENERATOR "DEB")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libxml2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rpm, tar, unzip")

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "System Environment/Base")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/lib/pkgconfig /usr/lib64/pkgconfig)
# rpmbuild opens an rpm database; on Debian its default is ~/.rpmdb, which a build must not create.
# Build-id links would claim /usr/lib/.build-id, which other packages share.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _dbpath ${PROJECT_BINARY_DIR}/_CPack_Packages/rpmdb\n%define _build_id_links none")

include(CPack)
