if(VEY_SANITIZE AND VEY_TSAN)
  message(FATAL_ERROR "VEY_SANITIZE and VEY_TSAN cannot be combined")
endif()
if(VEY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer, for the tests of code that runs threads.
if(VEY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Coverage instrumentation for libFuzzer across the whole tree (clang only), so the fuzz targets
# see the edges of the libraries they call. The sanitizer build turns it on: its tests run a
# little slower, and the same build gives scripts/fuzz its libFuzzer binaries.
if(VEY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEY_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
