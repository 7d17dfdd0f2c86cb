# Installing and packaging.
#
# `cmake --install` lays the tree out as cmake/InstallDirs.cmake describes.
# Two kinds of developer build against the installed stand-in host through
# the CMake package ZolmiHost (find_package(ZolmiHost CONFIG)):
#
# - a host developer links ZolmiHost::host_library (libzolmi.so / zolmi.dll,
#   with the host ABI headers, ZolmiHost::host_api) to call plug-ins through
#   their tables;
# - a plug-in developer links ZolmiHost::host_binding (with plugin_base and
#   host_library) into a plug-in library, and calls
#   zolmi_host_link_private_allocator() so that the memory module's operators
#   serve the plug-in alone (ZolmiHostConfig.cmake).
#
# CPack makes a .tar.gz on Linux and a .zip on Windows, from whatever preset
# configured the build (docs/windows.md names the one a Windows renderer's
# binaries come from). The Debian packages are built by debian/ (debhelper,
# dpkg-buildpackage), one package per install component: runtime (the tool,
# the plug-in, the host library and the image writer, the manual page and
# the shell completion), development (headers, static libraries, the CMake
# package, the pkg-config file, the host library's link-time name libzolmi.so
# and the examples) and python (the module zolmi_film, where it is built:
# zolmi_film/CMakeLists.txt).

# Headers are found by their folder below include/zolmi, as in this tree.
foreach(target host_api plugin_base_headers host_binding_headers plugin_base host_binding memory)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${ZOLMI_INSTALL_INCLUDEDIR}>)
endforeach()

# Installed beside other libraries, the static ones carry the project's prefix.
foreach(target plugin_base host_binding memory)
  set_target_properties(${target} PROPERTIES ARCHIVE_OUTPUT_NAME zolmi_${target})
endforeach()

# The host library's file name carries its ABI version: libzolmi.so.1 is
# what plug-ins and hosts load (their DT_NEEDED), libzolmi.so the link-time
# name a developer's build finds (the development component).
if(NOT WIN32)
  set_target_properties(host_library PROPERTIES VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# (The host tool is left out of builds without tools: msvc-abi, msvc, clang-cl.)
if(TARGET zolmi-host)
  install(TARGETS zolmi-host EXPORT ZolmiHostTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
# The tool's image writer, where the tool looks for it relative to itself.
if(TARGET zolmi_image_writer)
  get_target_property(zolmi_image_writer_type zolmi_image_writer TYPE)
  if(zolmi_image_writer_type STREQUAL "MODULE_LIBRARY")
    install(TARGETS zolmi_image_writer LIBRARY DESTINATION ${ZOLMI_INSTALL_TOOLLIBDIR}
      COMPONENT runtime)
  endif()
endif()
install(TARGETS zolmi_CameraFilmTrans LIBRARY DESTINATION ${ZOLMI_INSTALL_PLUGINDIR}
  COMPONENT runtime)

# Installed binaries find the host library by a path relative to themselves,
# so the tree works wherever it is unpacked; the others need no run path.
zolmi_relative_dir(zolmi_libdir_from_bindir ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
zolmi_relative_dir(zolmi_libdir_from_plugindir ${ZOLMI_INSTALL_PLUGINDIR} ${CMAKE_INSTALL_LIBDIR})
if(TARGET zolmi-host)
  zolmi_install_rpath(zolmi-host ${CMAKE_INSTALL_BINDIR} ${zolmi_libdir_from_bindir})
endif()
if(TARGET zolmi_image_writer AND zolmi_image_writer_type STREQUAL "MODULE_LIBRARY")
  zolmi_install_rpath(zolmi_image_writer ${ZOLMI_INSTALL_TOOLLIBDIR})
endif()
zolmi_install_rpath(zolmi_CameraFilmTrans ${ZOLMI_INSTALL_PLUGINDIR} ${zolmi_libdir_from_plugindir})
zolmi_install_rpath(host_library ${CMAKE_INSTALL_LIBDIR})

# The host library and what plug-ins link, exported as ZolmiHost::<name>
# (cmake/ZolmiHostBuildTree.cmake gives the build tree the same names). The
# project's warning flags stay in its own build.
install(TARGETS host_library host_api plugin_base plugin_base_headers host_binding
                host_binding_headers memory
  EXPORT ZolmiHostTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(folder host_api host_binding plugin_base)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${ZOLMI_INSTALL_INCLUDEDIR}/${folder}
    COMPONENT development FILES_MATCHING PATTERN "*.h")
endforeach()
# The version script of a plug-in library that exports getLibDesc alone.
install(FILES ${PROJECT_SOURCE_DIR}/camera_film_trans/exports.map
  DESTINATION ${ZOLMI_INSTALL_CMAKEDIR} RENAME plugin-exports.map COMPONENT development)

# For plug-in and host developers: the package's functions, a pkg-config
# file, and the examples (cmake/ZolmiHostExtras.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/ZolmiHostExtras.cmake)
include(CMakePackageConfigHelpers)
install(EXPORT ZolmiHostTargets NAMESPACE ZolmiHost:: DESTINATION ${ZOLMI_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZolmiHostConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZolmiHostConfig.cmake INSTALL_DESTINATION ${ZOLMI_INSTALL_CMAKEDIR}
  PATH_VARS ZOLMI_INSTALL_PLUGINDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZolmiHostConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZolmiHostConfig.cmake
              ${PROJECT_BINARY_DIR}/ZolmiHostConfigVersion.cmake
  DESTINATION ${ZOLMI_INSTALL_CMAKEDIR} COMPONENT development)

install(FILES README.md CHANGELOG.md DESTINATION ${ZOLMI_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${ZOLMI_INSTALL_DOCDIR}/docs COMPONENT runtime
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# ---- Packages -----------------------------------------------------------------

set(CPACK_PACKAGE_NAME ${ZOLMI_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "CameraFilmTransform developers")
set(CPACK_PACKAGE_CONTACT "CameraFilmTransform developers <camera-film-transform@zolmi-plugins.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Camera film transform plug-in for Zolmi, the stand-in host and zolmi-host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The archive holds the whole installed tree, headers and static libraries
# included (they are small, and a plug-in developer needs them all), with
# the binaries' debug information.
set(CPACK_STRIP_FILES OFF)
set(CPACK_COMPONENTS_ALL runtime development python)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

if(WIN32)
  # The Windows binaries: the zip unpacks to bin/ (zolmi-host.exe, zolmi.dll)
  # and lib/zolmi/plugins/ (zolmi_CameraFilmTrans.dll). The file name says
  # which ABI the host library was built for, since a renderer must load the
  # zolmi.dll of its own compiler family.
  if(MSVC OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(zolmi_windows_abi_detected msvc-abi)
  else()
    set(zolmi_windows_abi_detected mingw)
  endif()
  set(ZOLMI_WINDOWS_ABI ${zolmi_windows_abi_detected} CACHE STRING
    "The ABI the Windows package's file name names: mingw or msvc-abi (default: the compiler's)")
  set(zolmi_windows_abi ${ZOLMI_WINDOWS_ABI})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
    "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64-${zolmi_windows_abi}")
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" zolmi_system)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${zolmi_system}")
endif()
include(CPack)
