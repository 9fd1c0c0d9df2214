# Every target of ours gets the same warnings; CI turns them into errors.
function(vey_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
  if(VEY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # g++ 12 reports out-of-bounds reads inside libstdc++'s inlined string code at -O2 where there
    # are none; those stay warnings so real ones are still seen. (clang has no such options.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overread
        -Wno-error=stringop-overflow -Wno-error=restrict)
    endif()
  endif()
endfunction()

# Precompiled headers: almost every file parses the JSON library (and every test GoogleTest), so
# parsing them once per target saves most of a build on a small machine.
function(vey_pch target)
  cmake_parse_arguments(A "TEST" "" "" ${ARGN})
  set(headers <nlohmann/json.hpp> <string> <vector> <map> <optional> <filesystem> <expected> <functional>)
  if(A_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
