# What a compiler other than g++ needs to build this tree.
#
# clang 16 with Debian 12's libstdc++ 12: <expected> only declares std::expected when
# __cpp_concepts is at least 202002L, and clang 16 still reports 201907L although it implements
# everything that header uses. Raising the macro by hand makes std::expected available; remove this
# once clang reports the newer value (clang 17 and later do).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
endif()
