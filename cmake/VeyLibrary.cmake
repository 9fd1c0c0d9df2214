# vey_library(<name> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [EXTRA_SOURCES ...] [TEST_DEPS ...])
# One library per folder: src/*.cpp make the library, include/ is its public face, and
# tests/*_test.cpp make one GoogleTest binary run by CTest.
function(vey_library name)
  cmake_parse_arguments(A "" "" "PUBLIC_DEPS;PRIVATE_DEPS;EXTRA_SOURCES;EXCLUDE;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(ex IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} STATIC ${srcs} ${A_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  vey_warnings(${name})
  vey_pch(${name})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(VEY_TESTS AND tests)
    add_executable(${name}-tests ${tests})
    target_include_directories(${name}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name}-tests PRIVATE ${name} ${A_PRIVATE_DEPS} ${A_TEST_DEPS}
                          vey-test-support GTest::gtest_main GTest::gmock)
    vey_warnings(${name}-tests)
    vey_pch(${name}-tests TEST)
    gtest_discover_tests(${name}-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
