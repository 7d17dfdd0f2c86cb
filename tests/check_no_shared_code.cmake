# Fails if the object file OBJECT, compiled for the instruction set whose
# namespace is filmtrans::SET, defines a weak or link-once symbol outside
# that namespace, that is, a copy of an inline function or template that
# files compiled for another set may define too. The linker keeps one copy
# of such a function for the whole program; if it kept the copy of a file
# compiled for a wider instruction set, code meant for every processor would
# run that file's instructions. Symbols of the set's own namespace are
# defined by no other set's file, so no copy of them can be taken for
# another's.
find_program(NM nm REQUIRED)
if(NOT SET)
  message(FATAL_ERROR "SET: the instruction set's namespace, e.g. N_AVX2")
endif()
execute_process(COMMAND ${NM} --defined-only ${OBJECT}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OBJECT}")
endif()
string(LENGTH "${SET}" set_length)
# Mangled names in filmtrans::SET: functions and data (N...), const members
# (NK...), their local statics (Z...) and guard variables (GV...).
set(own "^_Z(GV|TH|TW)?Z?N[rVKRO]*9filmtrans${set_length}${SET}")
string(REPLACE "\n" ";" lines "${out}")
set(shared "")
set(own_count 0)
foreach(line IN LISTS lines)
  # W and V: weak code and data; u: unique global (link-once data).
  if(line MATCHES "^[0-9a-fA-F]+ [WVu] (.+)$")
    set(sym "${CMAKE_MATCH_1}")
    if(sym MATCHES "${own}")
      math(EXPR own_count "${own_count} + 1")
    # The exception personality reference is data, not code; so is type
    # information (sanitizer builds emit it for function types).
    elseif(NOT sym MATCHES "^(DW\\.ref\\.|_ZTI|_ZTS)")
      list(APPEND shared "${sym}")
    endif()
  endif()
endforeach()
if(shared)
  execute_process(COMMAND c++filt ${shared} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN shared "\n  " text)
  endif()
  message(FATAL_ERROR
    "${OBJECT} defines code outside filmtrans::${SET} that other files may define too:\n${text}")
endif()
message(STATUS "${OBJECT}: no weak or link-once symbol outside filmtrans::${SET} "
  "(${own_count} inside)")
