# Debian packages through CPack's DEB generator (`make deb`):
#   libtellwick1     the shared library
#   libtellwick-dev  headers, static library, CMake package, pkg-config file, examples
#   tellwick         the key inspector, the clipboard server, the manual page
# Dependencies on the C and C++ runtimes and the tinfo library come from
# dpkg-shlibdeps, so they follow what the binaries really link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tellwick)
set(CPACK_PACKAGE_VENDOR "The Tellwick Authors")
set(CPACK_PACKAGE_CONTACT "Tellwick maintainers <maintainers@users.noreply.c-seed-31e665fb.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev bin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libtellwick1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/triggers)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIB_DESCRIPTION "text-screen and keyboard library for terminals
libtellwick decodes terminal keyboard input into key codes and names,
keeps an in-memory text screen with PC text attributes that reaches the
terminal by differences, runs a POSIX terminal session, and offers
desktop services and utility routines.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtellwick-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtellwick1 (= ${PROJECT_VERSION}-1), libncurses-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "text-screen and keyboard library for terminals (development files)
libtellwick decodes terminal keyboard input into key codes and names,
keeps an in-memory text screen with PC text attributes that reaches the
terminal by differences, runs a POSIX terminal session, and offers
desktop services and utility routines.
.
This package holds the headers, the static library, the CMake package,
the pkg-config file and example programs.")

set(CPACK_DEBIAN_BIN_PACKAGE_NAME tellwick)
set(CPACK_DEBIAN_BIN_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_BIN_DESCRIPTION "shows what the keyboard sends in a terminal
tellwick is a full-screen terminal program that draws, for every key
pressed, its key code, every configuration name of the code and its
display name. The package also holds tellwick-clipd, the clipboard server
of programs built on libtellwick.")

# What every Debian package carries beside its files.
foreach(component IN ITEMS lib dev bin)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${CMAKE_BINARY_DIR}/deb-doc/${package})
  file(MAKE_DIRECTORY ${doc})
  execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/deb/changelog
    OUTPUT_FILE ${doc}/changelog.Debian.gz)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${doc}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
