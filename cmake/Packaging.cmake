# cpack in a build folder. A development build makes the development package brixsdk-ce-dev
# (the library, the virtual controller, brix and the headers) that application developers
# install on a PC; a controller build makes brixsdk-ce (the library, brix and the library's
# header) for a controller; the Windows controller build makes a zip of the DLL with its header,
# import library and module-definition file.
set(CPACK_PACKAGE_VENDOR "BrixSDK_CE developers")
set(CPACK_PACKAGE_CONTACT "BrixSDK_CE developers <brixsdk-ce@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_NAME ${BRIX_PACKAGE_NAME})
if(BRIX_WITH_SIM)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Controller library with its virtual controller and the brix tool, for development on a PC")
  set(brix_other_package brixsdk-ce)
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Controller library and the brix tool, without the virtual controller, for a controller")
  set(brix_other_package brixsdk-ce-dev)
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  # Both install the library and brix under the same names: one of them at a time.
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS ${brix_other_package})
  # dpkg-shlibdeps finds the C and C++ runtimes the programs and libraries need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
