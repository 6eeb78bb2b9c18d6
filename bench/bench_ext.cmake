# bench_ext calls a function of the test extension library, built beside the benchmark (the program's folder).
add_library(bench_ext_library SHARED ${CMAKE_SOURCE_DIR}/tests/Extension/library/ShapesTest.cpp)
set_target_properties(bench_ext_library PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ShapesTest
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden)
add_dependencies(bench_ext bench_ext_library)
