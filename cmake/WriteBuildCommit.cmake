# cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file.cpp> -P WriteBuildCommit.cmake
#
# Writes the commit the tree was built from (`git describe --always --dirty`,
# "unknown" outside a git checkout) into OUTPUT as the definition of
# zhost::kBuildCommit. The file is rewritten only when the text changes, so
# a build at the same commit recompiles nothing.
set(commit unknown)
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty
    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND NOT described STREQUAL "")
    set(commit ${described})
  endif()
endif()
string(CONFIGURE [=[
// Written by cmake/WriteBuildCommit.cmake at build time.
#include "tools/zolmi-host/version.h"

namespace zhost {
extern const char kBuildCommit[] = "@commit@";
}  // namespace zhost
]=] text @ONLY)
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
