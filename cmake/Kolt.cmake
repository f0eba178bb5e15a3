# Runs the op-definition generator kolt-gen over every op-definition file of
# BRIVEL_KOLT_FILES and adds what it writes to TavrelBrivelDialect: headers
# under ${BRIVEL_GENERATED_INCLUDE_DIR} (tavrel/brivel/<File>.h.inc, installed
# with the public headers), one source per file under
# ${CMAKE_BINARY_DIR}/generated/src, and from all files together the
# registration list BrivelOpList.inc that the ops layer's op table includes
# (ops/core/OpRegistration.cpp). The output is never committed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KOLT_GEN ${PROJECT_SOURCE_DIR}/tools/kolt/kolt-gen.py)
file(GLOB KOLT_GEN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/kolt/*.py)
# The scalar function list, which the generator reads as well.
list(APPEND KOLT_GEN_SOURCES ${PROJECT_SOURCE_DIR}/include/tavrel/brivel/BrivelScalarFunctions.def)
set(BRIVEL_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated/include)
set(KOLT_GENERATED_SOURCE_DIR ${CMAKE_BINARY_DIR}/generated/src)

# Generates the op classes of one .kolt file into `target`.
function(tavrel_kolt_generate target input)
  get_filename_component(name ${input} NAME_WE)
  set(header ${BRIVEL_GENERATED_INCLUDE_DIR}/tavrel/brivel/${name}.h.inc)
  set(source ${KOLT_GENERATED_SOURCE_DIR}/${name}.cpp)
  set(depfile ${KOLT_GENERATED_SOURCE_DIR}/${name}.d)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND Python3::Interpreter ${KOLT_GEN} ${input}
      --header ${header} --source ${source}
      --header-include tavrel/brivel/${name}.h.inc
      -I ${PROJECT_SOURCE_DIR}/ops/core
      --depfile ${depfile}
    DEPENDS ${input} ${KOLT_GEN_SOURCES}
    DEPFILE ${depfile}
    COMMENT "kolt-gen ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  set_property(GLOBAL APPEND PROPERTY KOLT_OUTPUTS ${header} ${source})
endfunction()

# The op files of the dialect, one line each; each has its public header
# include/tavrel/brivel/<File>.h. The import-only *Defs.kolt are not listed.
set(BRIVEL_KOLT_FILES
  ops/core/BrivelOps.kolt
  ops/core/BrivelStructuredOps.kolt
  ops/contraction/BrivelContractionOps.kolt
  ops/relayout/BrivelRelayoutOps.kolt
  ops/aggregate/BrivelAggregateOps.kolt
  ops/named/elementwise/BrivelElementwiseNamedOps.kolt
  ops/named/convolution/BrivelConvolutionOps.kolt
  ops/named/quantized-grouped/BrivelQuantizedGroupedConvOps.kolt
  ops/named/depthwise/BrivelDepthwiseOps.kolt
  ops/named/pooling-2d/BrivelPooling2DOps.kolt
  ops/named/pooling-1d-3d/BrivelPooling1D3DOps.kolt
)
set(kolt_inputs "")
foreach(file ${BRIVEL_KOLT_FILES})
  tavrel_kolt_generate(TavrelBrivelDialect ${PROJECT_SOURCE_DIR}/${file})
  list(APPEND kolt_inputs ${PROJECT_SOURCE_DIR}/${file})
endforeach()

# The registration list of every op of those files.
set(kolt_op_list ${KOLT_GENERATED_SOURCE_DIR}/BrivelOpList.inc)
add_custom_command(
  OUTPUT ${kolt_op_list}
  COMMAND Python3::Interpreter ${KOLT_GEN} ${kolt_inputs}
    --op-list ${kolt_op_list}
    -I ${PROJECT_SOURCE_DIR}/ops/core
    --depfile ${KOLT_GENERATED_SOURCE_DIR}/BrivelOpList.d
  DEPENDS ${kolt_inputs} ${KOLT_GEN_SOURCES}
  DEPFILE ${KOLT_GENERATED_SOURCE_DIR}/BrivelOpList.d
  COMMENT "kolt-gen BrivelOpList"
  VERBATIM)
target_sources(TavrelBrivelDialect PRIVATE ${kolt_op_list})
set_property(GLOBAL APPEND PROPERTY KOLT_OUTPUTS ${kolt_op_list})

# The unit tests' own op records (tests/unit/kolt_test_ops.kolt) exercise
# generator paths that only later families reach; their classes are compiled
# into the unit-test binary, which includes the generated files.
if(TAVREL_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/tests/unit/kolt_test_ops.kolt)
  set(kolt_test_dir ${CMAKE_BINARY_DIR}/generated/test)
  set(kolt_test_input ${PROJECT_SOURCE_DIR}/tests/unit/kolt_test_ops.kolt)
  add_custom_command(
    OUTPUT ${kolt_test_dir}/kolt_test/KoltTestOps.h.inc ${kolt_test_dir}/kolt_test/KoltTestOps.cpp.inc
    COMMAND Python3::Interpreter ${KOLT_GEN} ${kolt_test_input}
      --header ${kolt_test_dir}/kolt_test/KoltTestOps.h.inc
      --source ${kolt_test_dir}/kolt_test/KoltTestOps.cpp.inc
      --header-include kolt_test/KoltTestOps.h.inc
      -I ${PROJECT_SOURCE_DIR}/ops/core
      --depfile ${kolt_test_dir}/kolt_test/KoltTestOps.d
    DEPENDS ${kolt_test_input} ${KOLT_GEN_SOURCES}
    DEPFILE ${kolt_test_dir}/kolt_test/KoltTestOps.d
    COMMENT "kolt-gen KoltTestOps"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KOLT_OUTPUTS
    ${kolt_test_dir}/kolt_test/KoltTestOps.h.inc ${kolt_test_dir}/kolt_test/KoltTestOps.cpp.inc)
  target_include_directories(TavrelBrivelDialect PUBLIC $<BUILD_INTERFACE:${kolt_test_dir}>)
endif()

# Generation waits for nothing but the generator: the outputs hang off a
# target of their own, which the library depends on.
get_property(kolt_outputs GLOBAL PROPERTY KOLT_OUTPUTS)
add_custom_target(brivel_kolt DEPENDS ${kolt_outputs})
add_dependencies(TavrelBrivelDialect brivel_kolt)

target_include_directories(TavrelBrivelDialect
  PUBLIC $<BUILD_INTERFACE:${BRIVEL_GENERATED_INCLUDE_DIR}>
  PRIVATE ${PROJECT_SOURCE_DIR} ${KOLT_GENERATED_SOURCE_DIR})

# The op reference docs/ops.md is checked in: brivel-docs regenerates it from
# the records above with the features of the shipped library; .ci/check-docs
# (also a test) fails when it is stale.
add_custom_target(brivel-docs
  COMMAND Python3::Interpreter ${KOLT_GEN} ${kolt_inputs}
    --docs ${PROJECT_SOURCE_DIR}/docs/ops.md
    -I ${PROJECT_SOURCE_DIR}/ops/core
  COMMENT "kolt-gen docs/ops.md"
  VERBATIM)
