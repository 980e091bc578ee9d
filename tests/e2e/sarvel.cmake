lex_test(sarvel_test ${CMAKE_CURRENT_LIST_DIR}/sarvel_test.cpp LIBS lexdb common platform)
add_dependencies(sarvel_test sarvel)
