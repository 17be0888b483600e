# cpack in a build folder. On Linux it makes one Debian package of each install component
# (CMakeLists.txt names them, cmake/Install.cmake says what each holds): a controller build
# makes the runtime libbrixsdk-ce1, its development half libbrixsdk-ce-dev and the tool brix; a
# development build makes the virtual controller libbrixsim1, the development build of the
# library libbrixsdk-ce-sim1 (in a folder of its own, so never in place of the runtime),
# libbrixsim-dev and brix-sim, the tool with the virtual controller's commands. The Windows
# controller build makes a zip of the DLL with its header, import library and module-definition
# file.
set(CPACK_PACKAGE_VENDOR "BrixSDK_CE developers")
set(CPACK_PACKAGE_CONTACT "BrixSDK_CE developers <brixsdk-ce@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_NAME brixsdk-ce)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Library of an x86 automation controller for its I/O modules, serial lines and memories")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${BRIX_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps finds the C and C++ runtimes the programs and libraries need; our own libraries
# come from packages of this version, named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src ${CMAKE_BINARY_DIR}/sim)
set(exact "(= ${PROJECT_VERSION})")

function(brix_package component section summary depends)
  string(TOUPPER ${component} key)
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${BRIX_PACKAGE_${component}} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_COMPONENT_${key}_DESCRIPTION "${summary}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

# A public library's package states its SONAME in a shlibs file, so that dpkg-shlibdeps gives a
# program packaged against it a dependency on that package. The development build's library, in
# its private folder, states none.
function(brix_shlibs component library)
  set(file ${CMAKE_BINARY_DIR}/debian/${BRIX_PACKAGE_${component}}/shlibs)
  file(WRITE ${file} "${library} 1 ${BRIX_PACKAGE_${component}} (>= ${PROJECT_VERSION})\n")
  string(TOUPPER ${component} key)
  set(CPACK_DEBIAN_${key}_PACKAGE_CONTROL_EXTRA ${file} PARENT_SCOPE)
endfunction()

if(BRIX_WITH_SIM)
  brix_shlibs(sim libBrixSim)
  brix_package(sim libs "Virtual controller for testing controller programs on a PC" "")
  brix_package(library libs
    "Development build of the controller library, running against the virtual controller"
    "libbrixsim1 ${exact}")
  brix_package(sim_dev libdevel "Virtual controller API, for tests that drive it in-process"
    "libbrixsim1 ${exact}, libbrixsdk-ce-sim1 ${exact}, libbrixsdk-ce-dev ${exact}")
  brix_package(tool utils "The brix tool with the virtual controller's commands, for a PC"
    "libbrixsim1 ${exact}, libbrixsdk-ce-sim1 ${exact}")
  # Both tools are /usr/bin/brix.
  set(CPACK_DEBIAN_TOOL_PACKAGE_CONFLICTS brix)
else()
  brix_shlibs(library libBrixSDK_CE)
  brix_package(library libs
    "Controller library: I/O modules, serial lines, interrupts, memories" "")
  brix_package(library_dev libdevel "Controller library: header, link name, pkg-config and CMake"
    "libbrixsdk-ce1 ${exact}")
  brix_package(tool utils "The brix tool: the controller's modules, lines and memories from a shell"
    "libbrixsdk-ce1 ${exact}")
  set(CPACK_DEBIAN_TOOL_PACKAGE_CONFLICTS brix-sim)
  if(gateway IN_LIST BRIX_COMPONENTS)
    brix_package(gateway net "brix-gateway: the controller's I/O over Modbus TCP and MQTT"
      "libbrixsdk-ce1 ${exact}")
    # Its configuration is the administrator's: an upgrade keeps the edited file.
    set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/tools/gateway/debian/conffiles)
  endif()
endif()
include(CPack)
