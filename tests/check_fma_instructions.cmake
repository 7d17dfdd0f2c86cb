# Fails unless the object file OBJECT holds fused multiply-add instructions
# exactly when EXPECT is "some" (EXPECT "none": not one). Only the fused
# multiply-add path may hold them, written there as intrinsics; anywhere else
# one would be a product and a sum rounded once where the formula rounds
# twice (the build compiles everything with -ffp-contract=off).
find_program(OBJDUMP objdump REQUIRED)
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${OBJECT}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${OBJECT}")
endif()
string(REGEX MATCHALL "[ \t]v?fn?m(add|sub)(sub|add)?[0-9]*[ps][sd][ \t]" found "${out}")
list(LENGTH found count)
if(EXPECT STREQUAL "none" AND count GREATER 0)
  list(GET found 0 first)
  message(FATAL_ERROR "${OBJECT} holds ${count} fused multiply-adds, the first:${first}")
elseif(EXPECT STREQUAL "some" AND count EQUAL 0)
  message(FATAL_ERROR "${OBJECT} holds no fused multiply-add")
endif()
message(STATUS "${OBJECT}: ${count} fused multiply-adds")
