# quorel: the generator of the full EKL file the benchmark rebuilds (the same
# filler the end-to-end tests use).
add_executable(quorel_bench_fill ${CMAKE_SOURCE_DIR}/tests/e2e/quorel_fill.cpp)
target_link_libraries(quorel_bench_fill PRIVATE lexdb common platform)
set_target_properties(quorel_bench_fill PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
