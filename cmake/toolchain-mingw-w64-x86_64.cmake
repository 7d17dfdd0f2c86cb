# Cross-builds the Windows x86-64 binaries (zolmi.dll, zolmi_CameraFilmTrans.dll,
# zolmi-host.exe and the test programs) on Linux with Debian's MinGW-w64
# (g++-mingw-w64-x86-64). The posix thread model is used because the tests and
# the host tool use std::thread and std::mutex.
#
# Every module links the GCC runtime, the C++ runtime and winpthread
# statically, so a module needs nothing but system DLLs (msvcrt.dll,
# kernel32.dll) and the project's own zolmi.dll. Exceptions still cross module
# boundaries: x86-64 MinGW unwinds through the system's structured exception
# handling, and the C++ runtime compares type_info by name, so a std::bad_alloc
# thrown in the plug-in is caught as std::bad_alloc in the host.
#
# Test programs run on Linux through Wine: CTest and GoogleTest's discovery
# call them through scripts/windows/wine-run.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOLMI_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${ZOLMI_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZOLMI_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZOLMI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOLMI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take libgcc, libstdc++ and libwinpthread from their
# archives; the system DLLs still come through their import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine runs the test programs; discovery waits for CTest so that building
# needs no Wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run ABSOLUTE)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
