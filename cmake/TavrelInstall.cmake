# Installs the shared library (the one target a consumer links; the host
# layer is linked into it whole), the headers it exposes, the driver, the
# TavrelBrivel package config and a pkg-config file.
include(CMakePackageConfigHelpers)
install(TARGETS TavrelBrivelDialect EXPORT TavrelBrivelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Headers with the op lists they expand (.def) and the generated parts
# (.h.inc), so that every installed header compiles on its own.
foreach(inc ${TAVREL_HOST_INCLUDES})
  install(DIRECTORY ${inc}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h" PATTERN "*.def")
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.def")
if(DEFINED BRIVEL_GENERATED_INCLUDE_DIR)
  install(DIRECTORY ${BRIVEL_GENERATED_INCLUDE_DIR}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h" PATTERN "*.inc")
endif()
install(EXPORT TavrelBrivelTargets NAMESPACE TavrelBrivel::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrelBrivel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TavrelBrivelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavrelBrivelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrelBrivel)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavrelBrivelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavrelBrivelConfig.cmake
  ${PROJECT_BINARY_DIR}/TavrelBrivelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrelBrivel)

# pkg-config: the same library, include directory and language level.
get_target_property(TAVREL_PC_DEFINITIONS TavrelBrivelDialect INTERFACE_COMPILE_DEFINITIONS)
set(TAVREL_PC_CFLAGS "")
if(TAVREL_PC_DEFINITIONS)
  foreach(definition ${TAVREL_PC_DEFINITIONS})
    string(APPEND TAVREL_PC_CFLAGS " -D${definition}")
  endforeach()
endif()
# The prefix relative to the .pc file, so that the installed tree can move.
file(RELATIVE_PATH TAVREL_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" TAVREL_PC_TO_PREFIX "${TAVREL_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavrel-brivel.pc.in
  ${PROJECT_BINARY_DIR}/tavrel-brivel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavrel-brivel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
