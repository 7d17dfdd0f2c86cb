# Reads a Windows module's export and import tables with objdump (GNU
# binutils' or LLVM's) and checks them. Run as:
#   cmake -DOBJDUMP=... -DMODULE=... [-DEXPECTED_EXPORTS=a;b]
#         [-DFORBIDDEN_IMPORTS=regex] -P check_pe_module.cmake
#   EXPECTED_EXPORTS   the exact set of exported names (undecorated, as the
#                      loader's GetProcAddress sees them)
#   FORBIDDEN_IMPORTS  no imported DLL name may match this (case-insensitive)
#   ALLOWED_IMPORTS    every imported DLL name must match this
#                      (case-insensitive)
#   DECORATED_IMPORTS_FROM
#                      every name imported from this DLL carries Microsoft's
#                      C++ decoration (begins with '?'); LLVM's objdump only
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

# The names are the lines "\t[   0] name" of GNU objdump's "[Ordinal/Name
# Pointer] Table" block, or "   1   0x1cd0  name" of LLVM's "Export Table:"
# block; each ends at the first blank line. LLVM's lists the names imported
# from a DLL as "   0  name" lines below its "DLL Name:" line.
set(exports)
set(in_names FALSE)
set(in_llvm_exports FALSE)
set(imports)
set(import_dll "")
set(decorated_import_errors)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(line MATCHES "^Export Table:")
    set(in_llvm_exports TRUE)
  elseif(in_names)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*$")
      set(in_names FALSE)
    endif()
  elseif(in_llvm_exports)
    if(line MATCHES "^ +[0-9]+ +0x[0-9a-fA-F]+ +(.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*$")
      set(in_llvm_exports FALSE)
    endif()
  endif()
  if(line MATCHES "^[ \t]*$")
    set(import_dll "")
  elseif(import_dll AND DEFINED DECORATED_IMPORTS_FROM AND line MATCHES "^ +[0-9]+  (.+)$")
    set(import_name "${CMAKE_MATCH_1}")  # (the next if() clears CMAKE_MATCH_1)
    string(TOLOWER "${import_dll}" lower_dll)
    string(TOLOWER "${DECORATED_IMPORTS_FROM}" wanted_dll)
    if(lower_dll STREQUAL wanted_dll AND NOT import_name MATCHES "^\\?")
      list(APPEND decorated_import_errors "${import_name}")
    endif()
  endif()
  if(line MATCHES "^Entry 9 ([0-9a-fA-F]+) ([0-9a-fA-F]+) Thread Storage Directory")
    set(tls_directory "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
    set(import_dll "${CMAKE_MATCH_1}")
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

if(DEFINED ALLOWED_IMPORTS)
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "${ALLOWED_IMPORTS}")
      message(FATAL_ERROR "${name} imports ${dll}; expected only DLLs matching '${ALLOWED_IMPORTS}'")
    endif()
  endforeach()
endif()

if(DEFINED DECORATED_IMPORTS_FROM)
  list(FIND imports "${DECORATED_IMPORTS_FROM}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${name} imports nothing from ${DECORATED_IMPORTS_FROM}")
  endif()
  if(decorated_import_errors)
    message(FATAL_ERROR "${name} imports names from ${DECORATED_IMPORTS_FROM} without Microsoft's "
                        "C++ decoration: ${decorated_import_errors}")
  endif()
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
