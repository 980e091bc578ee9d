# dromin: the generator of the benchmark's SFL glossary, CSV and empty EKL file.
add_executable(dromin_gen ${CMAKE_CURRENT_LIST_DIR}/dromin_gen.cpp)
target_link_libraries(dromin_gen PRIVATE lexdb common platform)
set_target_properties(dromin_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
