# Where an installed tree keeps each kind of file (GNU layout):
#
#   bin/                       zolmi-host
#   lib/                       the stand-in host library, and the static
#                              libraries a plug-in links (plugin_base,
#                              host_binding, memory)
#   lib/zolmi/plugins/         plug-in libraries the host tool finds by itself
#   lib/zolmi/                 the host tool's image writer module
#   include/zolmi/             the headers, by their folders: host_api/...,
#                              host_binding/..., plugin_base/...
#   lib/cmake/ZolmiHost/       the CMake package (find_package(ZolmiHost))
#   share/doc/camera-film-transform/   README, CHANGELOG, docs/
#
# Included before the project's folders: the host tool compiles in where the
# plug-in folder lies relative to its own.
include(GNUInstallDirs)

set(ZOLMI_PACKAGE_NAME camera-film-transform)
set(ZOLMI_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/zolmi/plugins)
set(ZOLMI_INSTALL_TOOLLIBDIR ${CMAKE_INSTALL_LIBDIR}/zolmi)
set(ZOLMI_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zolmi)
set(ZOLMI_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZolmiHost)
set(ZOLMI_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZOLMI_PACKAGE_NAME})

# zolmi_relative_dir(<var> <from> <to>): the path from install folder <from>
# to install folder <to>, both relative to the prefix ("../lib" from "bin").
function(zolmi_relative_dir var from to)
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${to})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${var} ${rel} PARENT_SCOPE)
endfunction()

zolmi_relative_dir(ZOLMI_PLUGINDIR_FROM_BINDIR ${CMAKE_INSTALL_BINDIR} ${ZOLMI_INSTALL_PLUGINDIR})
zolmi_relative_dir(ZOLMI_TOOLLIBDIR_FROM_BINDIR ${CMAKE_INSTALL_BINDIR} ${ZOLMI_INSTALL_TOOLLIBDIR})
