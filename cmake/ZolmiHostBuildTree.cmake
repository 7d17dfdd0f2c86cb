# ZolmiHost in this build tree: the targets, variable and functions that the
# installed package (ZolmiHostConfig.cmake) gives, under the same names, so
# that a project added with add_subdirectory or FetchContent, or the
# examples built here, use them as they would use the installed package.

foreach(target host_library host_api plugin_base plugin_base_headers host_binding
               host_binding_headers memory)
  add_library(ZolmiHost::${target} ALIAS ${target})
endforeach()
if(TARGET zolmi-host)
  add_executable(ZolmiHost::zolmi-host ALIAS zolmi-host)
endif()

# Where the plug-in of this project is: beside the tool here, in
# lib/zolmi/plugins when installed.
set(ZOLMI_HOST_PLUGIN_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} CACHE INTERNAL
  "The folder of the plug-in libraries that zolmi-host finds by itself")
set(ZOLMI_HOST_PLUGIN_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/camera_film_trans/exports.map CACHE
  INTERNAL "The version script of a plug-in library that exports getLibDesc alone")

# zolmi_host_link_private_allocator(<target>): the plug-in's own operator new
# and delete, serving the plug-in alone, and getLibDesc its one export.
function(zolmi_host_link_private_allocator target)
  zolmi_link_private_allocator(${target} EXPORTS_MAP ${ZOLMI_HOST_PLUGIN_EXPORTS_MAP})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ZolmiHostFunctions.cmake)
