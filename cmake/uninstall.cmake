# cmake -DMANIFEST=<file> -DROOT=<dir> -P cmake/uninstall.cmake
# Removes every file that the install recorded in MANIFEST (an
# install_manifest.txt), then the folders of the package's own that this
# leaves empty (include/tellwick/..., lib/cmake/Tellwick, ...). ROOT is
# $(DESTDIR)$(PREFIX): a manifest naming any file outside it is refused, so
# a stale record cannot remove files from somewhere else.
if(NOT MANIFEST OR NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DMANIFEST=<file> -DROOT=<dir> -P uninstall.cmake")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} not found (make install writes it)")
endif()
get_filename_component(root "${ROOT}" ABSOLUTE)
string(REGEX REPLACE "/+$" "" root "${root}")
file(STRINGS "${MANIFEST}" files)

foreach(file IN LISTS files)
  string(FIND "${file}" "${root}/" at)
  if(NOT at EQUAL 0 OR file MATCHES "/\\.\\./")
    message(FATAL_ERROR "${MANIFEST} records ${file}, which is not under ${root}: "
      "uninstall with the PREFIX and DESTDIR that the install used")
  endif()
endforeach()

set(folders "")
foreach(file IN LISTS files)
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
  while(NOT folder STREQUAL root)
    file(RELATIVE_PATH below "${root}" "${folder}")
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

file(REMOVE "${MANIFEST}")
