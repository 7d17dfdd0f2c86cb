# Floating point is part of the plug-in's contract: every step of the film
# transform is one IEEE double operation, rounded on its own. No fused
# multiply-add, no fast-math reassociation, no x87 extended precision.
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
