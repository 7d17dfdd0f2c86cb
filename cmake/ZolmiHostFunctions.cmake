# Functions for projects that build plug-ins of the Zolmi renderer against
# ZolmiHost, the same in this build tree (add_subdirectory, FetchContent) and
# in an installed package (find_package(ZolmiHost CONFIG)).
#
# zolmi_add_validate_test(<target> [STRICT] [NAME <test name>]
#                         [TIMEOUT <seconds per check>])
#   Adds a CTest that runs `zolmi-host validate` (ZolmiHost::zolmi-host) on
#   the plug-in library built by <target>: the contract checks, and with
#   STRICT the robustness checks too (docs/validate.md). The test fails when
#   a check fails. Its name is <target>.validate, or <target>.validate-strict
#   with STRICT, unless NAME gives one.
function(zolmi_add_validate_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRICT" "NAME;TIMEOUT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zolmi_add_validate_test(${target}): unknown arguments "
                        "'${arg_UNPARSED_ARGUMENTS}' (expected STRICT, NAME, TIMEOUT)")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zolmi_add_validate_test(${target}): no target '${target}' "
                        "(expected the plug-in library's target)")
  endif()
  if(NOT TARGET ZolmiHost::zolmi-host)
    message(FATAL_ERROR "zolmi_add_validate_test(${target}): ZolmiHost::zolmi-host is missing "
                        "(a ZolmiHost built without its tools)")
  endif()
  set(name ${target}.validate)
  set(args validate --plugin $<TARGET_FILE:${target}>)
  if(arg_STRICT)
    set(name ${target}.validate-strict)
    list(APPEND args --strict)
  endif()
  if(arg_TIMEOUT)
    list(APPEND args --timeout ${arg_TIMEOUT})
  endif()
  if(arg_NAME)
    set(name ${arg_NAME})
  endif()
  add_test(NAME ${name} COMMAND $<TARGET_FILE:ZolmiHost::zolmi-host> ${args})
endfunction()
