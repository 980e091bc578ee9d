# Field reader throughput (bench/sfmt.sh compares it with wc -l).
add_executable(sfmt_bench ${CMAKE_CURRENT_LIST_DIR}/sfmt_bench.cpp)
target_link_libraries(sfmt_bench PRIVATE sfmt)
set_target_properties(sfmt_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
