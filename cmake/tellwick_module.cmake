# tellwick_module(): a folder's part of the build, every file named.
#   SOURCES    the folder's units, compiled into INTO (default: tellwick)
#   TARGET     the room the units make up: an OBJECT library of this name
#              (one more call with the same TARGET adds to it), whose
#              objects go into INTO and the shared library
#   LINKS      the rooms TARGET builds on, their targets
#   HEADERS    its public headers: installed, and each compiled as C on its own
#   LIBS       what the units need, linked by INTO for its users as well
#   TESTING    the helpers in its testing/ folder: the library
#              tellwick_<folder>_testing, static once a helper is a .cpp
#              (built only where something links it), header-only before
#   TESTS      GoogleTest programs, one per file, registered with CTest; each
#              links INTO, the folder's testing library and TEST_LIBS
#   LABELS     a CTest label, then the files of TESTS whose tests carry it
#              (all of them when none is named); `exact` marks the tests
#              that pin the default bytes and decoding
# Library code is held to the strict warnings (INTO's own); tests are not.
function(tellwick_module)
  cmake_parse_arguments(M "" "INTO;TARGET" "SOURCES;HEADERS;LIBS;LINKS;TESTING;TESTS;TEST_LIBS;LABELS"
    ${ARGN})
  if(NOT M_INTO)
    set(M_INTO tellwick)
  endif()
  if(M_TARGET)
    tellwick_room(${M_TARGET} ${M_INTO})
    target_sources(${M_TARGET} PRIVATE ${M_SOURCES})
    target_link_libraries(${M_TARGET} PUBLIC ${M_LINKS} ${M_LIBS})
  elseif(M_SOURCES)
    target_sources(${M_INTO} PRIVATE ${M_SOURCES})
  endif()
  if(M_LIBS)
    target_link_libraries(${M_INTO} PUBLIC ${M_LIBS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header IN LISTS M_HEADERS)
    set_property(GLOBAL APPEND PROPERTY TELLWICK_PUBLIC_HEADERS ${folder}/${header})
  endforeach()
  set(testing "")
  if(M_TESTING)
    get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(testing tellwick_${name}_testing)
    if(M_TESTING MATCHES "\\.cpp(;|$)")
      add_library(${testing} STATIC EXCLUDE_FROM_ALL ${M_TESTING})
      target_link_libraries(${testing} PUBLIC ${M_INTO})
    else()
      add_library(${testing} INTERFACE ${M_TESTING})
      target_link_libraries(${testing} INTERFACE ${M_INTO})
    endif()
  endif()
  set(label "")
  set(labelled "")
  if(M_LABELS)
    list(POP_FRONT M_LABELS label)
    set(labelled ${M_LABELS})
    if(NOT labelled)
      set(labelled ${M_TESTS})
    endif()
    # A file moved or renamed must not lose its label unnoticed.
    foreach(src IN LISTS labelled)
      if(NOT src IN_LIST M_TESTS)
        message(FATAL_ERROR "tellwick_module: LABELS names ${src}, which is not among TESTS")
      endif()
    endforeach()
  endif()
  if(TELLWICK_TESTS)
    foreach(src IN LISTS M_TESTS)
      get_filename_component(test ${src} NAME_WE)
      add_executable(${test} ${src})
      target_link_libraries(${test} PRIVATE ${M_INTO} ${testing} ${M_TEST_LIBS}
        GTest::gtest_main GTest::gmock)
      set(properties ENVIRONMENT "TELLWICK_BUILD_DIR=${CMAKE_BINARY_DIR}")
      if(src IN_LIST labelled)
        list(APPEND properties LABELS ${label})
      endif()
      gtest_discover_tests(${test} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    endforeach()
  endif()
endfunction()

# A room's OBJECT library, made once. Its objects are sources of INTO and of
# the shared library, not a link: the static and the shared library stay one
# file each, and the installed package exports them alone.
function(tellwick_room name into)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT)
  target_compile_options(${name} PRIVATE ${TELLWICK_STRICT_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_sources(${into} PRIVATE $<TARGET_OBJECTS:${name}>)
  if(into STREQUAL "tellwick")
    target_sources(tellwick_shared PRIVATE $<TARGET_OBJECTS:${name}>)
  endif()
endfunction()
