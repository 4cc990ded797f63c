# Warnings are set in one place for every target of the project.
add_library(qnb_warnings INTERFACE)
target_compile_options(qnb_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# The layers of the program, lowest first. A library may include the headers
# of its own layer and of the layers below it, never of one above; the
# layering test reads this list from here.
set(QNB_LAYERS data screen native foundation articles print nav stock invoice shell
    CACHE INTERNAL "The program's layers, lowest first")

# qnb_add_library(NAME [DEPS ...])
# One static library per subsystem directory; its sources are every .cpp of the
# directory, so adding a file needs no edit here.
#
# A library exposes only its own headers: <build>/include/NAME holds a single
# link NAME -> the source directory, and that folder is the library's public
# include directory. `#include "NAME/x.h"` therefore compiles only in targets
# that link NAME (directly or through a library that names it as a
# dependency), so an include of a layer the target does not depend on fails
# the build.
function(qnb_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(inc ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${inc})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${name} SYMBOLIC)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A subsystem not built yet: an interface target keeps the graph whole.
    add_library(qnb_${name} INTERFACE)
    target_include_directories(qnb_${name} INTERFACE ${inc})
    target_link_libraries(qnb_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(qnb_${name} STATIC ${srcs})
  target_include_directories(qnb_${name} PUBLIC ${inc})
  target_link_libraries(qnb_${name} PUBLIC ${ARG_DEPS} PRIVATE qnb_warnings)
endfunction()

# qnb_add_tests(NAME LIBS ...)
# Every *_test.cpp of the directory goes into one test binary per subsystem,
# registered with CTest test by test, each labelled NAME (ctest -L data).
function(qnb_add_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} qnb_test_support GTest::gtest_main
                        GTest::gmock qnb_warnings)
  target_compile_definitions(${name}_tests PRIVATE
    QNB_BINARY_DIR="${PROJECT_BINARY_DIR}" QNB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Every test source includes the test framework: parse it once per binary.
  target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h> <string> <vector>)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QNB_BINARY_DIR=${PROJECT_BINARY_DIR}"
                                  LABELS ${name})
endfunction()
