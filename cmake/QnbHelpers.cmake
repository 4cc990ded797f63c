# Warnings are set in one place for every target of the project.
add_library(qnb_warnings INTERFACE)
target_compile_options(qnb_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# qnb_add_library(NAME [DEPS ...])
# One static library per subsystem directory; its sources are every .cpp of the
# directory, so adding a file needs no edit here.
function(qnb_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A subsystem not built yet: an interface target keeps the graph whole.
    add_library(qnb_${name} INTERFACE)
    target_include_directories(qnb_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qnb_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(qnb_${name} STATIC ${srcs})
  target_include_directories(qnb_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qnb_${name} PUBLIC ${ARG_DEPS} PRIVATE qnb_warnings)
endfunction()

# qnb_add_tests(NAME LIBS ...)
# Every *_test.cpp of the directory goes into one test binary per subsystem,
# registered with CTest test by test.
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
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QNB_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
