# Where an installed tree keeps each kind of file (GNU layout):
#
#   bin/                       zolmi-host
#   lib/                       the stand-in host library (libzolmi.so.1,
#                              and libzolmi.so to link with), and the static
#                              libraries a plug-in links (plugin_base,
#                              host_binding, memory); lib/<multiarch>/ with
#                              the prefix /usr on Debian (GNUInstallDirs)
#   lib/zolmi/plugins/         plug-in libraries the host tool finds by itself
#   lib/zolmi/                 the host tool's image writer module
#   include/zolmi/             the headers, by their folders: host_api/...,
#                              host_binding/..., plugin_base/...
#   lib/cmake/ZolmiHost/       the CMake package (find_package(ZolmiHost))
#   share/doc/camera-film-transform/   README, CHANGELOG, docs/
#   share/man/man1/            zolmi-host.1
#   share/bash-completion/completions/, share/zsh/vendor-completions/
#                              zolmi-host's shell completion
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

# zolmi_install_rpath(<target> <destination> [<dir>] [BUILT <entry>...]
#                     [COMPONENT <component>]): the run path of <target>,
# installed in <destination> by the install component <component> (default
# runtime), in the build tree and installed: no run path, or, with <dir>, the
# installed binary finds the host library in <dir>, a path relative to its own
# folder, so that an installed tree works wherever it is unpacked. In the
# build tree its run path is the BUILT entries (default $ORIGIN: the host
# library lies beside the binary). Call it after the target's install().
#
# CMake's own rewrite of a build run path at install pads it with ':' to make
# room for the installed one, and ends it with ':' in any case: empty entries,
# which make the loader search the current folder, wherever the binary is run
# from. So the build tree's binaries are linked with the run path they are
# installed with, and a longer one, where the installed binary needs one, is
# written at install by a step of its own. The build tree's last entry is
# lengthened with "/." steps (each the same folder again) to make room for
# the installed one.
function(zolmi_install_rpath target destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMPONENT" "BUILT")
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  if(WIN32 OR NOT arg_UNPARSED_ARGUMENTS)
    return()
  endif()
  list(GET arg_UNPARSED_ARGUMENTS 0 dir)
  if(NOT arg_COMPONENT)
    set(arg_COMPONENT runtime)
  endif()
  if(NOT arg_BUILT)
    set(arg_BUILT "$ORIGIN")
  endif()
  set(installed "$ORIGIN/${dir}")
  list(JOIN arg_BUILT ":" built)
  string(LENGTH "${installed}" installed_length)
  string(LENGTH "${built}" built_length)
  set(padding "")
  while(built_length LESS installed_length)
    string(APPEND padding "/.")
    math(EXPR built_length "${built_length} + 2")
  endwhile()
  string(APPEND built "${padding}")
  list(POP_BACK arg_BUILT last)
  list(APPEND arg_BUILT "${last}${padding}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${arg_BUILT}")
  install(CODE "file(RPATH_CHANGE
    FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
    OLD_RPATH [[${built}]] NEW_RPATH [[${installed}]])" COMPONENT ${arg_COMPONENT})
endfunction()
