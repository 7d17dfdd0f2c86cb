# Floating point is part of the plug-in's contract: every step of the film
# transform is one IEEE double operation, rounded on its own. No fused
# multiply-add, no fast-math reassociation, no x87 extended precision. These
# flags apply to everything built here.
if(MSVC)
  # cl and clang-cl (the msvc and clang-cl presets): /fp:precise keeps every
  # operation rounded on its own; cl contracts to FMA only under /fp:contract,
  # clang-cl is told so directly. x64 has no x87 code generation.
  add_compile_options(/fp:precise /permissive- /utf-8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(/clang:-ffp-contract=off)
  endif()
else()
  add_compile_options(-ffp-contract=off -fno-fast-math)
endif()

# x86 processors, 32- or 64-bit: the packed batch paths and the AVX division
# floor are built for them.
set(ZOLMI_X86 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(ZOLMI_X86 ON)
endif()
if(ZOLMI_X86 AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT MSVC)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# The project's warnings, as an interface target. zolmi_link_warnings links
# it into every target of the project's own folders; code of other projects
# built alongside (GoogleTest in the cross build) keeps its own flags.
add_library(zolmi_warnings INTERFACE)
add_library(zolmi::warnings ALIAS zolmi_warnings)
if(MSVC)
  target_compile_options(zolmi_warnings INTERFACE /W4 $<$<BOOL:${ZOLMI_WERROR}>:/WX>)
else()
  target_compile_options(zolmi_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${ZOLMI_WERROR}>:-Werror>)
endif()

# zolmi_link_warnings(<dir>): links zolmi::warnings into every target that
# <dir> and its subfolders inside the project define, except interface
# libraries and custom targets, which compile nothing.
function(zolmi_link_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(INTERFACE_LIBRARY|UTILITY)$")
      # In the build alone: the installed package does not carry the
      # project's warning flags to the projects that use it.
      target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:zolmi::warnings>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdir} NORMALIZE inside)
    if(inside)
      zolmi_link_warnings(${subdir})
    endif()
  endforeach()
endfunction()

# Sanitizer builds share one switch so that every target is instrumented.
set(ZOLMI_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(ZOLMI_SANITIZE)
  add_compile_options(-fsanitize=${ZOLMI_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZOLMI_SANITIZE})
  if(ZOLMI_SANITIZE MATCHES "undefined")
    # The dynamic-type check needs the type information of every class that a
    # caller uses, in the caller. Hosts reach the plug-in's classes through
    # dlopen and link none of its code, so the check is left out.
    add_compile_options(-fno-sanitize=vptr)
    add_link_options(-fno-sanitize=vptr)
  endif()
endif()
