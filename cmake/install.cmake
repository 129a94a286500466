# What `make install` puts under the prefix: the program, the library as a
# static and a shared library, the public headers under include/tellwick/,
# a CMake package (find_package(Tellwick) -> Tellwick::tellwick), a
# pkg-config file, the manual page and the examples.
include(CMakePackageConfigHelpers)

set(TELLWICK_INCLUDE_DEST ${CMAKE_INSTALL_INCLUDEDIR}/tellwick)
set(TELLWICK_CMAKE_DEST ${CMAKE_INSTALL_LIBDIR}/cmake/Tellwick)

# The static library's link interface holds what the folders found on this
# machine (a termcap library by its full path, the thread flag). Installed,
# each dependency is named so that the user's linker finds it on the user's
# machine; pkg-config gets the same list for static linking.
get_target_property(build_deps tellwick INTERFACE_LINK_LIBRARIES)
set(install_deps "")
set(pc_libs_private "")
set(config_dependencies "")
set(seen "")
foreach(dep IN LISTS build_deps)
  if(dep MATCHES "^\\$<LINK_ONLY:(.*)>$")
    set(dep ${CMAKE_MATCH_1})
  endif()
  # Several folders may link the same library; name it once.
  if(dep IN_LIST seen)
    continue()
  endif()
  if(NOT dep MATCHES "^::@")
    list(APPEND seen "${dep}")
  endif()
  # ::@ entries mark links made from another folder (name scope): kept.
  if(dep MATCHES "^\\$<" OR dep MATCHES "^::@")
    list(APPEND install_deps "${dep}")
  elseif(dep MATCHES "^/.*/lib([^/]+)\\.(so|a)(\\.[0-9.]+)?$")
    list(APPEND install_deps "$<BUILD_INTERFACE:${dep}>" "$<INSTALL_INTERFACE:${CMAKE_MATCH_1}>")
    string(APPEND pc_libs_private " -l${CMAKE_MATCH_1}")
  elseif(dep STREQUAL "Threads::Threads")
    list(APPEND install_deps ${dep})
    string(APPEND pc_libs_private " -pthread")
    string(APPEND config_dependencies "set(THREADS_PREFER_PTHREAD_FLAG ON)\nfind_dependency(Threads)\n")
  elseif(dep MATCHES "::")
    message(WARNING "tellwick links ${dep}: the installed CMake package and tellwick.pc do not know how to find it")
    list(APPEND install_deps ${dep})
  elseif(dep MATCHES "^-")
    list(APPEND install_deps ${dep})
    string(APPEND pc_libs_private " ${dep}")
  else()
    list(APPEND install_deps ${dep})
    string(APPEND pc_libs_private " -l${dep}")
  endif()
endforeach()
set_property(TARGET tellwick PROPERTY INTERFACE_LINK_LIBRARIES "${install_deps}")
# A C program that links the static library links the C++ runtime itself.
string(APPEND pc_libs_private " -lstdc++ -lm")
string(STRIP "${pc_libs_private}" pc_libs_private)

# Before anything is copied: the folders this install is about to create
# (without DESTDIR, like install_manifest.txt), so that uninstall can remove
# them once they are empty again and leaves alone those that were there.
set(install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${TELLWICK_CMAKE_DEST}
  ${TELLWICK_INCLUDE_DEST}/keys ${TELLWICK_INCLUDE_DEST}/video ${TELLWICK_INCLUDE_DEST}/term
  ${TELLWICK_INCLUDE_DEST}/desktop ${TELLWICK_INCLUDE_DEST}/util ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DATAROOTDIR}/doc/tellwick/examples/screen
  ${CMAKE_INSTALL_DATAROOTDIR}/doc/tellwick/examples/keynames)
install(CODE "
  set(created \"\")
  foreach(folder IN ITEMS ${install_folders})
    set(path \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
    while(NOT EXISTS \"\$ENV{DESTDIR}\${path}\" AND NOT path STREQUAL \"/\")
      list(APPEND created \"\${path}\")
      get_filename_component(path \"\${path}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES created)
  string(REPLACE \";\" \"\\n\" created \"\${created}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install_created_dirs.txt\" \"\${created}\\n\")
")

install(TARGETS tellwick tellwick_shared EXPORT TellwickTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bin)
# `installables` builds what is installed and nothing else (no tests), for
# make install.
add_custom_target(installables)
add_dependencies(installables tellwick tellwick_shared)
# The key inspector and the clipboard server that the clipboard exchange
# talks to.
foreach(program IN ITEMS tellwick_app tellwick-clipd)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT bin)
    add_dependencies(installables ${program})
  endif()
endforeach()

# Public headers (the folders' tellwick_module(HEADERS)) keep their folder,
# so `#include "video/video.h"` works with -I<prefix>/include/tellwick.
get_property(public_headers GLOBAL PROPERTY TELLWICK_PUBLIC_HEADERS)
foreach(header IN LISTS public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${TELLWICK_INCLUDE_DEST}/${folder}
    COMPONENT dev)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/tellwick.h DESTINATION ${TELLWICK_INCLUDE_DEST} COMPONENT dev)

install(EXPORT TellwickTargets NAMESPACE Tellwick:: DESTINATION ${TELLWICK_CMAKE_DEST} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TellwickConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TellwickConfig.cmake INSTALL_DESTINATION ${TELLWICK_CMAKE_DEST})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TellwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TellwickConfig.cmake ${CMAKE_BINARY_DIR}/TellwickConfigVersion.cmake
  DESTINATION ${TELLWICK_CMAKE_DEST} COMPONENT dev)

# tellwick.pc names the prefix given to `cmake --install --prefix`, which is
# known only when installing; DESTDIR is added by file(INSTALL) as usual.
set(TELLWICK_PC_PREFIX "@TELLWICK_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tellwick.pc.in ${CMAKE_BINARY_DIR}/tellwick.pc.in @ONLY)
install(CODE "
  set(TELLWICK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/tellwick.pc.in\" \"${CMAKE_BINARY_DIR}/tellwick.pc\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/tellwick.pc\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
" COMPONENT dev)

# The manual page as it is for a plain install, compressed in the package.
install(FILES ${PROJECT_SOURCE_DIR}/tellwick.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/tellwick.1 OUTPUT_FILE ${CMAKE_BINARY_DIR}/tellwick.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/tellwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT bin
  EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tellwick/examples
  COMPONENT dev)
