# What the installed package gives plug-in and host developers besides its
# targets (included by cmake/Packaging.cmake):
# - ZolmiHostFunctions.cmake (zolmi_add_validate_test), which
#   ZolmiHostConfig.cmake includes;
# - zolmi-host.pc, for hosts built without CMake: the host ABI headers and
#   the stand-in host library (pkg-config --cflags --libs zolmi-host);
# - the examples, a pass-through plug-in and a minimal host, in the
#   documentation folder (examples/CMakeLists.txt).

install(FILES ${PROJECT_SOURCE_DIR}/cmake/ZolmiHostFunctions.cmake
  DESTINATION ${ZOLMI_INSTALL_CMAKEDIR} COMPONENT development)

# Relocatable: every path from the .pc file's own folder.
set(zolmi_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
zolmi_relative_dir(zolmi_prefix_from_pkgconfig ${zolmi_pkgconfig_dir} .)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zolmi-host.pc.in
  ${PROJECT_BINARY_DIR}/zolmi-host.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zolmi-host.pc DESTINATION ${zolmi_pkgconfig_dir}
  COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/examples/passthrough_camera.cpp
              ${PROJECT_SOURCE_DIR}/examples/minimal_host.cpp
  DESTINATION ${ZOLMI_INSTALL_DOCDIR}/examples COMPONENT development)
