# pontak: the generator of the filled EKL file the benchmark exports.
add_executable(pontak_gen ${CMAKE_CURRENT_LIST_DIR}/pontak_gen.cpp)
target_link_libraries(pontak_gen PRIVATE lexdb common platform)
set_target_properties(pontak_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
