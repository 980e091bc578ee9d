# kelvor's Find against SQLite's GLOB on the same pairs, in one binary.
add_executable(kelvor_bench ${CMAKE_CURRENT_LIST_DIR}/kelvor_bench.cpp)
target_link_libraries(kelvor_bench PRIVATE kelvor_search lexdb40 common platform sqlite3)
target_compile_definitions(kelvor_bench PRIVATE
    KELVOR_BENCH_DIC="${CMAKE_SOURCE_DIR}/examples/rotokas/rotokas.dic")
set_target_properties(kelvor_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
