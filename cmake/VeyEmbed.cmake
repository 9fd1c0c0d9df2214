# vey_embed_file(<out.cpp> <input> <symbol>): writes a C++ source that defines
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# holding the input's bytes, so the binary needs nothing from the system at run time.
function(vey_embed_file out input symbol)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${input} -DOUT=${out} -DSYM=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/VeyEmbedRun.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/VeyEmbedRun.cmake
    VERBATIM)
endfunction()
