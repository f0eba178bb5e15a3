# Warning flags shared by every target of the project.
function(tavrel_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports overlapping copies inside its own std::string code at -O2
    # (a false positive of its range analysis on inlined library code).
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(TAVREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
