# What `cmake --install` puts where, the CMake package and pkg-config file a host builds
# against, and the Debian package `cpack` makes of it.
#
#   bin/ddhost
#   lib/libgdxplatform.so.1                  the component platform: hosts link it
#   lib/gdxhvs/libGDXHVS_H11460101.so        the server module: hosts load it, never link it
#   include/gdxhvs/{gdx,host,server}/        platform, host interfaces and constants, class ids
#   lib/cmake/gdxhvs/                        find_package(gdxhvs CONFIG): gdxhvs::platform,
#                                            gdxhvs::server (the module), gdxhvs::ddhost
#   lib/pkgconfig/gdxhvs.pc                  Cflags/Libs of the platform; variable `module`
#   share/doc/gdxhvs/                        READMEs, host guide, ddhost's JSON formats, example
#
# Installed binaries find their libraries through run paths relative to themselves ($ORIGIN);
# ddhost finds the module the same way (GDX_MODULE_FROM_BIN), so a tree works wherever it is
# copied.
#
# A new executable joins the install with install(TARGETS name RUNTIME DESTINATION
# ${CMAKE_INSTALL_BINDIR}) and INSTALL_RPATH "$ORIGIN/${gdx_bin_to_lib}" when it links
# gdxplatform; a new shared library with LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} and
# INSTALL_RPATH "$ORIGIN". Add `EXPORT gdxhvsTargets` (and an EXPORT_NAME) only for what hosts
# build against. Public headers go into ${gdx_include_dir}.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(gdx_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/gdxhvs)
set(gdx_module_dir ${CMAKE_INSTALL_LIBDIR}/gdxhvs)
set(gdx_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gdxhvs)
set(gdx_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/gdxhvs)
file(RELATIVE_PATH gdx_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH gdx_bin_to_module /${CMAKE_INSTALL_BINDIR} /${gdx_module_dir})
file(RELATIVE_PATH gdx_module_to_lib /${gdx_module_dir} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH gdx_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
foreach(v gdx_bin_to_lib gdx_bin_to_module gdx_module_to_lib gdx_pc_to_prefix)
  string(REGEX REPLACE "/$" "" ${v} "${${v}}")
endforeach()

set_target_properties(gdxplatform PROPERTIES VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME platform)
target_compile_features(gdxplatform PUBLIC cxx_std_20)
set_target_properties(GDXHVS_H11460101 PROPERTIES EXPORT_NAME server
                                                  INSTALL_RPATH "$ORIGIN/${gdx_module_to_lib}")
set_target_properties(ddhost PROPERTIES INSTALL_RPATH "$ORIGIN/${gdx_bin_to_lib}")
set_property(SOURCE ${PROJECT_SOURCE_DIR}/online/server_module.cpp
             DIRECTORY ${PROJECT_SOURCE_DIR}/online APPEND
             PROPERTY COMPILE_DEFINITIONS GDX_MODULE_FROM_BIN="${gdx_bin_to_module}")

install(TARGETS gdxplatform EXPORT gdxhvsTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${gdx_include_dir})
install(TARGETS GDXHVS_H11460101 EXPORT gdxhvsTargets LIBRARY DESTINATION ${gdx_module_dir})
install(TARGETS ddhost EXPORT gdxhvsTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES platform/include/gdx/platform.h DESTINATION ${gdx_include_dir}/gdx)
install(FILES host/host.h host/dd_interfaces.h host/constants.h
        DESTINATION ${gdx_include_dir}/host)
install(FILES server/identity.h DESTINATION ${gdx_include_dir}/server)

install(EXPORT gdxhvsTargets NAMESPACE gdxhvs:: DESTINATION ${gdx_cmake_dir})
configure_package_config_file(cmake/gdxhvsConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/gdxhvsConfig.cmake
                              INSTALL_DESTINATION ${gdx_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/gdxhvsConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gdxhvsConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/gdxhvsConfigVersion.cmake
        DESTINATION ${gdx_cmake_dir})

set(gdx_module_file
    ${CMAKE_SHARED_LIBRARY_PREFIX}GDXHVS_H11460101${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_file(cmake/gdxhvs.pc.in ${CMAKE_CURRENT_BINARY_DIR}/gdxhvs.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gdxhvs.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES README.md docs/host-integration.md docs/store.md DESTINATION ${gdx_doc_dir})
install(FILES ddhost/README.md ddhost/JSON.md DESTINATION ${gdx_doc_dir}/ddhost)
install(FILES examples/CMakeLists.txt examples/print_item.cpp examples/README.md
        DESTINATION ${gdx_doc_dir}/examples)

# --- Debian package: cpack in the build folder ---------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gdxhvs)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "gdxhvs maintainers <gdxhvs@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Device-description server for the Sorvane 23 magnetic flowmeter, with its host kit")
set(CPACK_PACKAGE_DESCRIPTION
    "The server module GDXHVS_H11460101, the component platform library, the host interface \
headers, the CMake package and pkg-config file to build hosts against, and ddhost, the \
command-line reference host.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig runs through the trigger, as in packages made with debhelper. Naming postinst and
# postrm (which do not exist) keeps CPack from adding maintainer scripts for it; without a postrm
# `apt-get remove` leaves nothing of the package behind, not even dpkg's record of it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb/triggers
                                       ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb/postinst
                                       ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb/postrm)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
include(CPack)
