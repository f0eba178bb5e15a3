# The shared library libTavrelBrivelDialect: the dialect, its interfaces and ops.
file(GLOB_RECURSE BRIVEL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/dialect/*.cpp
  ${PROJECT_SOURCE_DIR}/interfaces/*.cpp
  ${PROJECT_SOURCE_DIR}/ops/*.cpp)
add_library(TavrelBrivelDialect SHARED ${BRIVEL_SOURCES})
add_library(TavrelBrivel::TavrelBrivelDialect ALIAS TavrelBrivelDialect)
# Consumers need C++20 for the headers, whatever they set themselves.
target_compile_features(TavrelBrivelDialect PUBLIC cxx_std_20)
target_include_directories(TavrelBrivelDialect PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The objects of every host module are linked in, so that the process holds exactly one copy
# of it (one context registry, one set of type identities); programs and other
# libraries link only this shared library and see the host through it.
foreach(lib ${TAVREL_HOST_LIBRARIES})
  target_sources(TavrelBrivelDialect PRIVATE $<TARGET_OBJECTS:${lib}>)
  add_dependencies(TavrelBrivelDialect ${lib})
endforeach()
foreach(inc ${TAVREL_HOST_INCLUDES})
  target_include_directories(TavrelBrivelDialect PUBLIC $<BUILD_INTERFACE:${inc}>)
endforeach()
# Calls inside the library bind to its own functions at link time: without
# this, loading it resolves some twenty thousand symbols by name, which cost
# most of a short driver run. Data (type identities) stays shared process-wide.
target_link_options(TavrelBrivelDialect PRIVATE "LINKER:-Bsymbolic-functions")
set_target_properties(TavrelBrivelDialect PROPERTIES
  OUTPUT_NAME TavrelBrivelDialect
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
tavrel_set_warnings(TavrelBrivelDialect)
include(${PROJECT_SOURCE_DIR}/cmake/Kolt.cmake)

# tavrel/brivel/Version.h from the project version, beside the generated
# headers (and installed with them).
configure_file(${PROJECT_SOURCE_DIR}/include/tavrel/brivel/Version.h.in
  ${BRIVEL_GENERATED_INCLUDE_DIR}/tavrel/brivel/Version.h @ONLY)
