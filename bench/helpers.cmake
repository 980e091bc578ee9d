# The helpers of the benchmark scripts: the process timer, the synced copy
# that a rebuild is measured against, and the generator of the lexicons.
add_executable(bench_timer ${CMAKE_CURRENT_LIST_DIR}/bench_timer.cpp)
add_executable(synced_copy ${CMAKE_CURRENT_LIST_DIR}/synced_copy.cpp)
add_executable(lexicon_gen ${CMAKE_CURRENT_LIST_DIR}/lexicon_gen.cpp)
target_link_libraries(lexicon_gen PRIVATE lexdb common platform)
foreach(helper bench_timer synced_copy lexicon_gen)
  set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()
