# cpack -G DEB: the development package (the library, the virtual controller, brix and the
# headers) that application developers install on a PC.
set(CPACK_PACKAGE_NAME brixsdk-ce-dev)
set(CPACK_PACKAGE_VENDOR "BrixSDK_CE developers")
set(CPACK_PACKAGE_CONTACT "BrixSDK_CE developers <brixsdk-ce@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Controller library with its virtual controller and the brix tool, for development on a PC")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# dpkg-shlibdeps finds the C and C++ runtimes the programs and libraries need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
