# Every target of ours gets the same warnings; CI turns them into errors.
function(vey_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
  if(VEY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
