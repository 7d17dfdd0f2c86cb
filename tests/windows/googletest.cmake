# GoogleTest for the Windows cross build, compiled with the cross compiler from
# the sources that Debian's googletest package installs; no network. Provides
# the targets that find_package(GTest) provides on Linux.
set(ZOLMI_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources for builds that cannot use the system's GoogleTest")
if(NOT EXISTS ${ZOLMI_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in '${ZOLMI_GOOGLETEST_SOURCE_DIR}' "
                      "(expected the googletest package's /usr/src/googletest; "
                      "install it or set ZOLMI_GOOGLETEST_SOURCE_DIR)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZOLMI_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# GoogleTest's own code is not held to this project's warning flags.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()
