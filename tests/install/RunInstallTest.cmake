# Installs the built project into a scratch prefix, then configures, builds and
# runs a consumer project that finds it with find_package: it compiles every
# installed header on its own, loads every dialect, parses a file through the
# file-level calls and writes bytecode atomically, builds the tree's example
# against the prefix and runs it, and the installed driver must start with a
# clean environment.
# The consumer is built with the same compiler and flags (sanitizers included)
# as the project.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

# Only the shared library is a target to link: no static host beside it.
file(GLOB static_libraries ${WORK_DIR}/prefix/lib*/*.a ${WORK_DIR}/prefix/lib*/*/*.a)
if(static_libraries)
  message(FATAL_ERROR "static libraries installed: ${static_libraries}")
endif()
file(GLOB_RECURSE target_files ${WORK_DIR}/prefix/*TavrelBrivelTargets.cmake)
foreach(file ${target_files})
  file(READ ${file} targets)
  if(targets MATCHES "TavrelHost")
    message(FATAL_ERROR "the exported targets name the host library: ${file}")
  endif()
endforeach()

# The pkg-config file names the library, the headers and C++20.
file(GLOB_RECURSE pc_files ${WORK_DIR}/prefix/*tavrel-brivel.pc)
if(NOT pc_files)
  message(FATAL_ERROR "no tavrel-brivel.pc installed")
endif()
file(READ ${pc_files} pc)
if(NOT pc MATCHES "-lTavrelBrivelDialect" OR NOT pc MATCHES "-std=c\\+\\+20")
  message(FATAL_ERROR "tavrel-brivel.pc lacks the library or the language level:\n${pc}")
endif()

# The README's pkg-config route: flags from pkg-config, the run path from its
# libdir; the program must start with nothing in the environment.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tavrel-brivel
    OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir tavrel-brivel
    OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(WRITE ${WORK_DIR}/pc/main.cpp "#include \"tavrel/ir/Context.h\"\n"
    "int main() { tavrel::TavrelContext context; return 0; }\n")
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS} ${EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${CXX_COMPILER} ${extra_flags} ${WORK_DIR}/pc/main.cpp ${pc_flags}
      -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/pc/app
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "building through pkg-config failed (${rc}):\n${err}")
  endif()
  execute_process(COMMAND env -i ${WORK_DIR}/pc/app RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "the program built through pkg-config does not start (${rc}):\n${err}")
  endif()
else()
  message(STATUS "no pkg-config: the pkg-config build is not tried")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer
    -B ${WORK_DIR}/build -G Ninja -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    -DEXAMPLE_SOURCE=${SOURCE_DIR}/examples/build_ir.cpp
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed: ${rc}")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer
    ${SOURCE_DIR}/tests/install/consumer/complex.ir ${WORK_DIR}/complex.tbc
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT EXISTS ${WORK_DIR}/complex.tbc)
  message(FATAL_ERROR "consumer run failed (${rc}):\n${out}${err}")
endif()
file(GLOB leftovers ${WORK_DIR}/complex.tbc.tmp-*)
if(leftovers)
  message(FATAL_ERROR "the atomic write left temporary files: ${leftovers}")
endif()
message(STATUS "consumer said: ${out}")

execute_process(COMMAND ${WORK_DIR}/build/build_ir RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "brivel.fill ins" OR NOT out MATCHES "brivel.matmul ins")
  message(FATAL_ERROR "example run failed (${rc}):\n${out}")
endif()

# The installed driver, with nothing in the environment to find the library.
execute_process(COMMAND env -i ${WORK_DIR}/prefix/bin/tavrel-ir --version
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "^tavrel-ir version ${PROJECT_VERSION}\n$")
  message(FATAL_ERROR "installed tavrel-ir --version failed (${rc}): ${out}${err}")
endif()
message(STATUS "installed driver said: ${out}")
