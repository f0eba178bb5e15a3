# Installs both libraries, their headers and the TavrelBrivel package config.
include(CMakePackageConfigHelpers)
install(TARGETS TavrelHost TavrelBrivelDialect EXPORT TavrelBrivelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(inc ${TAVREL_HOST_INCLUDES})
  install(DIRECTORY ${inc}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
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
