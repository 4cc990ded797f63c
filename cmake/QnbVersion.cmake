# The version every binary reports with --version: the project's version,
# and the git description of the tree it was built from when the sources
# are a git checkout ("1.0.0 (git 6e91bdd)"). Taken when CMake configures.
set(QNB_VERSION_TEXT "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE qnb_git_describe
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE qnb_git_result)
  if(qnb_git_result EQUAL 0 AND qnb_git_describe)
    set(QNB_VERSION_TEXT "${PROJECT_VERSION} (git ${qnb_git_describe})")
  endif()
endif()

# Targets that print the version link this: QNB_VERSION is the text above.
add_library(qnb_version INTERFACE)
target_compile_definitions(qnb_version INTERFACE QNB_VERSION="${QNB_VERSION_TEXT}")
