# Cross-builds the Windows x86-64 plug-in DLL and the stand-in host DLL in the
# Microsoft C++ ABI, the ABI of a renderer built with Microsoft's compiler, on
# Linux with Debian's clang (--target=x86_64-pc-windows-msvc), lld-link and
# llvm-dlltool. The binaries run under Wine. ZOLMI_OWN_MSVC_RUNTIME (set by the msvc-abi
# preset) links runtime/msvc into every module.
#
# Microsoft's headers and libraries are not on this machine; these stand in:
# - C headers: Wine's Universal C Runtime headers (package wine64-tools), in
#   the mode that declares the Universal C Runtime (_UCRT);
# - C++ headers: libc++'s (package libc++-14-dev), used as headers only, with
#   nothing that would import a libc++ DLL;
# - the C++ runtime's own classes (std::exception, std::bad_alloc, type_info
#   with Microsoft's layout), the DLL and program start-up, and the import
#   libraries of vcruntime140.dll, ucrtbase.dll and kernel32.dll made from
#   .def files: runtime/msvc, which ZOLMI_OWN_MSVC_RUNTIME links into every
#   module.
# With Microsoft's own tools use the msvc or clang-cl preset instead.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

find_program(CMAKE_C_COMPILER NAMES clang-14 clang REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-14 clang++ REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(ZOLMI_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
find_program(CMAKE_OBJDUMP NAMES llvm-objdump-14 llvm-objdump REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)

# Compiler checks compile but do not link: there is no C runtime to link
# until the project has made its import libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ZOLMI_WINE_INCLUDE /usr/include/wine/wine CACHE PATH "Wine's headers (msvcrt and windows)")
set(ZOLMI_LIBCXX_INCLUDE /usr/lib/llvm-14/include/c++/v1 CACHE PATH "libc++'s headers")
foreach(dir ${ZOLMI_WINE_INCLUDE}/msvcrt ${ZOLMI_WINE_INCLUDE}/windows ${ZOLMI_LIBCXX_INCLUDE})
  if(NOT EXISTS ${dir})
    message(FATAL_ERROR "msvc-abi: ${dir} is missing (packages wine64-tools and libc++-14-dev)")
  endif()
endforeach()

# The header search order: libc++, then runtime/msvc's additions to the C
# headers (which libc++'s wrappers reach with #include_next), then Wine's C
# runtime and Windows headers.
get_filename_component(ZOLMI_MSVC_RUNTIME_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../runtime/msvc/include ABSOLUTE)
string(JOIN " " zolmi_msvc_abi_flags
  -isystem ${ZOLMI_LIBCXX_INCLUDE}
  -isystem ${ZOLMI_MSVC_RUNTIME_INCLUDE}
  -isystem ${ZOLMI_WINE_INCLUDE}/msvcrt
  -isystem ${ZOLMI_WINE_INCLUDE}/windows
  # The Universal C Runtime's declarations, not those of the old msvcrt.dll.
  -D_UCRT
  # libc++ as headers alone: no templates or symbols expected from a libc++
  # DLL, which does not exist.
  -D_LIBCPP_DISABLE_EXTERN_TEMPLATE
  -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS
  # Wine's winnt.h declares the intrinsic under this name for clang.
  -D_InterlockedCompareExchange128=__wine_InterlockedCompareExchange128
  # No thread-safe local statics: they need the runtime's thread-local
  # storage, and with it a TLS directory that would stop
  # DisableThreadLibraryCalls from working. Nothing here has local statics.
  -fno-threadsafe-statics
)
set(CMAKE_CXX_FLAGS_INIT "${zolmi_msvc_abi_flags}")

# Only the import libraries and start-up of runtime/msvc are linked: none of
# the default libraries that Microsoft's compiler names in its objects.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Xlinker /nodefaultlib -Xlinker /manifest:no")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Xlinker /nodefaultlib -Xlinker /manifest:no")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Xlinker /nodefaultlib -Xlinker /manifest:no")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)


set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
