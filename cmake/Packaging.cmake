# Debian packages of the install components, made by `cpack -G DEB` (scripts/package.sh):
#   libtessaline0     the shared library and the template set it finds by itself
#   libtessaline-dev  headers, the CMake package, the pkg-config file, the link name
#   tessaline         the program and its manual page
# Each one's Depends comes from dpkg-shlibdeps (the Debian packages of Poco, OpenSSL,
# SQLite and libjpeg-turbo it links; libheif, opened at run time, is named below);
# the -dev package and the program depend on the library package of the same version.
set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessaline developers <tessaline@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail composition and SMTP delivery for photo applications")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development program)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libtessaline${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtessaline-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tessaline)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION mail)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "Tessaline mail library\n Sends plain, HTML and photo mails (the photo inside the message) over SMTP\n for desktop photo applications; with its default template set.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Tessaline mail library: development files\n Headers, CMake package (find_package(Tessaline)) and pkg-config file.")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "Tessaline mail library: command-line program\n tessaline sends photo mails and finished (signed) messages, and stores and\n probes the SMTP server.")
# libheif is opened while the library runs, not linked (src/imaging/HeifLibrary.h):
# dpkg-shlibdeps does not see it, so the library package names it itself.
if(TESSALINE_HEIF_ON_DEMAND)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libheif1 (>= ${Heif_VERSION})")
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_PROGRAM_DEPENDS library)
# The program's dpkg-shlibdeps finds the library of this build where it was built;
# the dependency on its package is the component dependency above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
