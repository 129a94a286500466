# cmake -DMANIFEST=<file> -DPREFIX=<dir> [-DDESTDIR=<dir>] [-DCREATED=<file>] -P cmake/uninstall.cmake
# Removes every file that the install recorded in MANIFEST (an
# install_manifest.txt, which lists the files under the prefix without
# DESTDIR), then the folders of the package's own that this leaves empty
# (include/tellwick/..., lib/cmake/Tellwick, ...), then the folders that the
# install created (CREATED, its install_created_dirs.txt) and that are empty
# now (bin, lib/pkgconfig, share/man/man1, ... of a prefix that lacked them). A manifest naming any file
# outside PREFIX is refused, so a stale record cannot remove files from
# somewhere else.
if(NOT MANIFEST OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DMANIFEST=<file> -DPREFIX=<dir> [-DDESTDIR=<dir>] -P uninstall.cmake")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} not found (make install writes it)")
endif()
get_filename_component(prefix "${PREFIX}" ABSOLUTE)
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
set(destdir "")
if(DESTDIR)
  get_filename_component(destdir "${DESTDIR}" ABSOLUTE)
  string(REGEX REPLACE "/+$" "" destdir "${destdir}")
endif()
file(STRINGS "${MANIFEST}" files)

foreach(file IN LISTS files)
  string(FIND "${file}" "${prefix}/" at)
  if(NOT at EQUAL 0 OR file MATCHES "/\\.\\./")
    message(FATAL_ERROR "${MANIFEST} records ${file}, which is not under ${prefix}: "
      "uninstall with the PREFIX that the install used")
  endif()
endforeach()

set(folders "")
foreach(recorded IN LISTS files)
  set(file "${destdir}${recorded}")
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed: ${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()

# Deepest first, so that include/tellwick/video goes before include/tellwick.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  while(NOT folder STREQUAL "${destdir}${prefix}")
    file(RELATIVE_PATH below "${destdir}${prefix}" "${folder}")
    string(TOLOWER "/${below}/" below)
    if(NOT below MATCHES "/tellwick/")
      break()
    endif()
    # rmdir refuses a folder that is not empty, which is what we want.
    execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      break()
    endif()
    message(STATUS "Removed folder: ${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()

if(CREATED AND EXISTS "${CREATED}")
  file(STRINGS "${CREATED}" created)
  list(SORT created ORDER DESCENDING)
  foreach(folder IN LISTS created)
    if(IS_DIRECTORY "${destdir}${folder}" AND NOT IS_SYMLINK "${destdir}${folder}")
      execute_process(COMMAND rmdir "${destdir}${folder}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT failed)
        message(STATUS "Removed folder: ${destdir}${folder}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${CREATED}")
endif()

file(REMOVE "${MANIFEST}")
