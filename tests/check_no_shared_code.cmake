# Fails if the object file OBJECT defines any weak or link-once symbol, that
# is, a copy of an inline function or template that other files may define
# too. The linker keeps one copy of such a function for the whole program;
# if it kept the copy of a file compiled for a wider instruction set, code
# meant for every processor would run that file's instructions.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -C --defined-only ${OBJECT}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OBJECT}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(shared "")
foreach(line IN LISTS lines)
  # W and V: weak code and data; u: unique global (link-once data).
  if(line MATCHES "^[0-9a-fA-F]+ [WVu] (.+)$")
    set(sym "${CMAKE_MATCH_1}")
    # The exception personality reference is data, not code; so is type
    # information (sanitizer builds emit it for function types).
    if(NOT sym MATCHES "^(DW\\.ref\\.|typeinfo for |typeinfo name for )")
      list(APPEND shared "${sym}")
    endif()
  endif()
endforeach()
if(shared)
  list(JOIN shared "\n  " text)
  message(FATAL_ERROR "${OBJECT} defines code that other files may define too:\n  ${text}")
endif()
message(STATUS "${OBJECT} defines no weak or link-once symbol")
