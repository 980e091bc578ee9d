# The EKL engine against SQLite: fill, lookup, scan and the memory of a fill.
add_executable(lexdb_bench ${CMAKE_CURRENT_LIST_DIR}/lexdb_bench.cpp)
target_link_libraries(lexdb_bench PRIVATE lexdb common platform sqlite3)
set_target_properties(lexdb_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
