# quorel end to end, with two helpers: quorel_fill builds large EKL files,
# quorel_fsize runs a program under a file-size limit.
add_executable(quorel_fill ${CMAKE_CURRENT_LIST_DIR}/quorel_fill.cpp)
target_link_libraries(quorel_fill PRIVATE lexdb common platform)
add_executable(quorel_fsize ${CMAKE_CURRENT_LIST_DIR}/quorel_fsize.cpp)

lex_test(quorel_test ${CMAKE_CURRENT_LIST_DIR}/quorel_test.cpp LIBS lexdb common platform)
add_dependencies(quorel_test quorel dromin quorel_fill quorel_fsize)
target_compile_definitions(quorel_test PRIVATE
  QUOREL_FILL="$<TARGET_FILE:quorel_fill>" QUOREL_FSIZE="$<TARGET_FILE:quorel_fsize>"
  LEXDB_DAMAGED_DIR="${CMAKE_SOURCE_DIR}/tests/lexdb/damaged")
