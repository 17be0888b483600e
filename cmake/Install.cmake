# cmake --install: the library, the virtual controller, the headers, brix, a CMake package
# (find_package(BrixSDK_CE CONFIG) gives BrixSDK_CE::BrixSDK_CE and BrixSDK_CE::BrixSim) and a
# pkg-config file for each library. A controller build installs neither the virtual controller
# nor its header and pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BrixSDK_CE)

set(brix_libraries BrixSDK_CE)
set(brix_headers include/BrixSDK_CE.h)
if(BRIX_WITH_SIM)
  list(APPEND brix_libraries BrixSim)
  list(APPEND brix_headers include/BrixSim.h)
endif()
install(TARGETS ${brix_libraries} EXPORT BrixSDK_CETargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${brix_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Debian asks every package for its copyright file in its document folder.
install(FILES cmake/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(WIN32)
  # The export list as a module-definition file, for linkers that make their own import library.
  install(FILES ${BRIX_EXPORTS_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(BRIX_BUILD_TOOLS)
  install(TARGETS brix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# A program that links the virtual controller calls the library as well (BrixSim.pc requires
# BrixSDK_CE alike). The link is the installed package's only: in the tree the library itself
# links BrixSim.
if(BRIX_WITH_SIM)
  set_property(TARGET BrixSim APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES $<INSTALL_INTERFACE:BrixSDK_CE::BrixSDK_CE>)
endif()
install(EXPORT BrixSDK_CETargets NAMESPACE BrixSDK_CE:: DESTINATION ${BRIX_CMAKE_DIR})
configure_package_config_file(cmake/BrixSDK_CEConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfig.cmake INSTALL_DESTINATION ${BRIX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfigVersion.cmake DESTINATION ${BRIX_CMAKE_DIR})

# The pkg-config files find the prefix from their own place, so that an install under any
# prefix (cmake --install --prefix, a package unpacked elsewhere) is found where it is.
set(BRIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BRIX_PC_TO_PREFIX /prefix/${BRIX_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" BRIX_PC_TO_PREFIX "${BRIX_PC_TO_PREFIX}")
foreach(package ${brix_libraries})
  configure_file(cmake/${package}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}.pc DESTINATION ${BRIX_PC_DIR})
endforeach()
