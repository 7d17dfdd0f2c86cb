# Reads a Windows module's export and import tables with objdump and checks
# them. Run as: cmake -DOBJDUMP=... -DMODULE=... [-DEXPECTED_EXPORTS=a;b]
#                     [-DFORBIDDEN_IMPORTS=regex] -P check_pe_module.cmake
#   EXPECTED_EXPORTS   the exact set of exported names (undecorated, as the
#                      loader's GetProcAddress sees them)
#   FORBIDDEN_IMPORTS  no imported DLL name may match this (case-insensitive)
#   NO_TLS_DIRECTORY   ON: the module has no TLS directory (the loader then
#                      honours DisableThreadLibraryCalls)
foreach(var OBJDUMP MODULE)
  if(NOT ${var})
    message(FATAL_ERROR "check_pe_module: ${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
                OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed (${status}): ${dump_error}")
endif()
string(REPLACE "\r" "" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# The names are the lines "\t[   0] name" of the "[Ordinal/Name Pointer] Table"
# block, which ends at the first blank line.
set(exports)
set(in_names FALSE)
set(imports)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*$")
      set(in_names FALSE)
    endif()
  endif()
  if(line MATCHES "^Entry 9 ([0-9a-fA-F]+) ([0-9a-fA-F]+) Thread Storage Directory")
    set(tls_directory "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
get_filename_component(name ${MODULE} NAME)
if(DEFINED EXPECTED_EXPORTS)
  message(STATUS "${name} exports: ${exports}")
endif()
message(STATUS "${name} imports: ${imports}")

if(DEFINED EXPECTED_EXPORTS)
  set(expected ${EXPECTED_EXPORTS})
  set(actual ${exports})
  list(SORT expected)
  list(SORT actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${name} exports [${exports}]; expected exactly [${EXPECTED_EXPORTS}]")
  endif()
endif()

if(DEFINED FORBIDDEN_IMPORTS)
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" lower)
    if(lower MATCHES "${FORBIDDEN_IMPORTS}")
      message(FATAL_ERROR "${name} imports ${dll}; expected no DLL matching '${FORBIDDEN_IMPORTS}' "
                          "(the compiler's runtimes are linked statically)")
    endif()
  endforeach()
endif()

if(NO_TLS_DIRECTORY)
  if(NOT DEFINED tls_directory)
    message(FATAL_ERROR "${name}: objdump printed no TLS directory entry (data directory 9)")
  endif()
  if(NOT tls_directory MATCHES "^0+ 0+$")
    message(FATAL_ERROR "${name} has a TLS directory (address and size ${tls_directory}); "
                        "expected none, so that the loader can switch off thread notifications")
  endif()
endif()
