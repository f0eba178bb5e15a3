# The shared library libTavrelBrivelDialect: the dialect, its interfaces and ops.
#
# Each Brivel layer (bottom to top: dialect/, interfaces/, ops/) is an object
# library that sees only the layers below it and the host; all their objects,
# the op classes kolt-gen writes (compiled into the library itself, on top
# with the ops) and every host module go into the one shared library. A
# layer-check program links each layer below the ops with only what lies
# under it, so a call into a layer above fails the build.
add_library(TavrelBrivelDialect SHARED)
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
# Programs build their own inline members, so ours need no export (their static locals keep it).
set_property(TARGET TavrelBrivelDialect ${TAVREL_HOST_LIBRARIES} PROPERTY VISIBILITY_INLINES_HIDDEN ON)
include(${PROJECT_SOURCE_DIR}/cmake/Kolt.cmake)

# tavrel/brivel/Version.h from the project version, beside the generated
# headers (and installed with them).
configure_file(${PROJECT_SOURCE_DIR}/include/tavrel/brivel/Version.h.in
  ${BRIVEL_GENERATED_INCLUDE_DIR}/tavrel/brivel/Version.h @ONLY)

# brivel_layer(<target> <folder> [DEPS <layer target>...] [CHECK])
# Builds <target> from the sources under <folder>, over the host and the
# layers DEPS, and puts its objects into the shared library. CHECK adds the
# layer-check program linking the layer's objects with those of DEPS and the
# host modules only.
set(BRIVEL_LAYER_TARGETS)
function(brivel_layer target folder)
  cmake_parse_arguments(ARG "CHECK" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${target} OBJECT ${srcs})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target}
    PUBLIC ${PROJECT_SOURCE_DIR}/include ${BRIVEL_GENERATED_INCLUDE_DIR}
    PRIVATE ${PROJECT_SOURCE_DIR} ${KOLT_GENERATED_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC TavrelHost ${ARG_DEPS})
  # Generated headers (the op classes, Version.h) come first.
  add_dependencies(${target} brivel_kolt)
  tavrel_set_warnings(${target})
  set_property(TARGET ${target} PROPERTY VISIBILITY_INLINES_HIDDEN ON)
  target_sources(TavrelBrivelDialect PRIVATE $<TARGET_OBJECTS:${target}>)

  if(ARG_CHECK)
    add_executable(${target}Check ${PROJECT_SOURCE_DIR}/host/LayerCheckMain.cpp)
    target_link_libraries(${target}Check PRIVATE ${target})
    foreach(dep ${ARG_DEPS})
      target_sources(${target}Check PRIVATE $<TARGET_OBJECTS:${dep}>)
    endforeach()
  endif()
endfunction()

brivel_layer(TavrelBrivelDialectLayer dialect CHECK)
brivel_layer(TavrelBrivelInterfacesLayer interfaces DEPS TavrelBrivelDialectLayer CHECK)
# The top layer: nothing in the library lies above it.
brivel_layer(TavrelBrivelOpsLayer ops DEPS TavrelBrivelInterfacesLayer TavrelBrivelDialectLayer)
