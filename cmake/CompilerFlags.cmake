# Floating point is part of the plug-in's contract: every step of the film
# transform is one IEEE double operation, rounded on its own. No fused
# multiply-add, no fast-math reassociation, no x87 extended precision.
if(MSVC)
  # cl and clang-cl (the msvc and clang-cl presets): /fp:precise keeps every
  # operation rounded on its own; cl contracts to FMA only under /fp:contract,
  # clang-cl is told so directly. x64 has no x87 code generation.
  add_compile_options(/fp:precise /W4 /permissive- /utf-8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(/clang:-ffp-contract=off)
  endif()
  if(ZOLMI_WERROR)
    add_compile_options(/WX)
  endif()
  return()
endif()

add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

add_compile_options(-Wall -Wextra -Wpedantic)
if(ZOLMI_WERROR)
  add_compile_options(-Werror)
endif()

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
