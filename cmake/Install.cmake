# cmake --install: the libraries, the headers, brix, a CMake package (find_package(BrixSDK_CE
# CONFIG) gives BrixSDK_CE::BrixSDK_CE, and BrixSDK_CE::BrixSim where the virtual controller is
# installed) and a pkg-config file for each library. Every rule names the install component,
# which is the Debian package it goes into (cmake/Packaging.cmake):
#   library      the library of this build (libbrixsdk-ce1; libbrixsdk-ce-sim1 in a development
#                build, which keeps it in a folder of its own, BRIX_LIBRARY_DIR)
#   library_dev  BrixSDK_CE.h, the link name, BrixSDK_CE.pc, the CMake package (libbrixsdk-ce-dev)
#   sim          the virtual controller (libbrixsim1)
#   sim_dev      BrixSim.h, the link names, BrixSim.pc, its CMake targets (libbrixsim-dev)
#   tool         brix (brix; brix-sim in a development build)
include(CMakePackageConfigHelpers)

set(BRIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BrixSDK_CE)

# A shared library in an export set: its file (the DLL on Windows) goes into RUNTIME_COMPONENT,
# its link name or import library into DEV_COMPONENT.
function(brix_install_library target export destination runtime_component dev_component)
  install(TARGETS ${target} EXPORT ${export}
    LIBRARY DESTINATION ${destination} COMPONENT ${runtime_component}
      NAMELINK_COMPONENT ${dev_component}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${dev_component}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${runtime_component}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

# Every package carries Debian's copyright file in its document folder.
foreach(component ${BRIX_COMPONENTS})
  install(FILES cmake/copyright DESTINATION ${BRIX_DOCDIR_${component}} COMPONENT ${component})
endforeach()

install(FILES include/BrixSDK_CE.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library_dev)
if(WIN32)
  # The export list as a module-definition file, for linkers that make their own import library.
  install(FILES ${BRIX_EXPORTS_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library_dev)
endif()
if(BRIX_BUILD_TOOLS)
  if(BRIX_WITH_SIM)
    # This brix runs on the development build of the library, in its own folder.
    set_target_properties(brix PROPERTIES
      INSTALL_RPATH "$ORIGIN/../${BRIX_LIBRARY_DIR}:$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(TARGETS brix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

if(BRIX_WITH_SIM)
  # The development build of the library is exported as BrixSDK_CE::BrixSDK_CE_sim; it is found
  # at run time only where a program asks for it: by the run path of brix, of what links
  # BrixSDK_CE::BrixSim, or by LD_LIBRARY_PATH. It needs libBrixSim.so.1 from the folder above.
  set_target_properties(BrixSDK_CE PROPERTIES EXPORT_NAME BrixSDK_CE_sim INSTALL_RPATH "$ORIGIN/..")
  # A program that links the virtual controller calls the library as well: BrixSDK_CE::BrixSDK_CE,
  # the controller library where libbrixsdk-ce-dev is installed, else this build's (the package
  # configuration file decides). Its run path then names this build's folder first, so that the
  # whole program, the parts linked to the controller library too, runs on the development build
  # against the virtual controller. The link is the installed package's only: in the tree the
  # library itself links BrixSim.
  set_property(TARGET BrixSim APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES $<INSTALL_INTERFACE:BrixSDK_CE::BrixSDK_CE>)
  if(NOT WIN32)
    set_property(TARGET BrixSim APPEND PROPERTY INTERFACE_LINK_OPTIONS
      "$<INSTALL_INTERFACE:-Wl,-rpath,$<INSTALL_PREFIX>/${BRIX_LIBRARY_DIR}>")
  endif()
  brix_install_library(BrixSim BrixSimTargets ${CMAKE_INSTALL_LIBDIR} sim sim_dev)
  brix_install_library(BrixSDK_CE BrixSimTargets ${BRIX_LIBRARY_DIR} library sim_dev)
  install(FILES include/BrixSim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT sim_dev)
  install(EXPORT BrixSimTargets NAMESPACE BrixSDK_CE:: DESTINATION ${BRIX_CMAKE_DIR}
    COMPONENT sim_dev)
else()
  brix_install_library(BrixSDK_CE BrixSDK_CETargets ${BRIX_LIBRARY_DIR} library library_dev)
  install(EXPORT BrixSDK_CETargets NAMESPACE BrixSDK_CE:: DESTINATION ${BRIX_CMAKE_DIR}
    COMPONENT library_dev)
endif()
configure_package_config_file(cmake/BrixSDK_CEConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfig.cmake INSTALL_DESTINATION ${BRIX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CEConfigVersion.cmake DESTINATION ${BRIX_CMAKE_DIR}
  COMPONENT library_dev)

# The pkg-config files find the prefix from their own place, so that an install under any
# prefix (cmake --install --prefix, a package unpacked elsewhere) is found where it is. A program
# built with BrixSim.pc, or with a development build's BrixSDK_CE.pc, records the library's own
# folder as its run path.
set(BRIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BRIX_PC_TO_PREFIX /prefix/${BRIX_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" BRIX_PC_TO_PREFIX "${BRIX_PC_TO_PREFIX}")
set(BRIX_PC_RUN_PATH)
if(BRIX_WITH_SIM)
  set(BRIX_PC_RUN_PATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(cmake/BrixSDK_CE.pc.in ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CE.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrixSDK_CE.pc DESTINATION ${BRIX_PC_DIR}
  COMPONENT library_dev)
if(BRIX_WITH_SIM)
  configure_file(cmake/BrixSim.pc.in ${CMAKE_CURRENT_BINARY_DIR}/BrixSim.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/BrixSim.pc DESTINATION ${BRIX_PC_DIR}
    COMPONENT sim_dev)
endif()
