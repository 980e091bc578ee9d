lex_test(dromin_test ${CMAKE_CURRENT_LIST_DIR}/dromin_test.cpp LIBS lexdb common platform)
add_dependencies(dromin_test dromin)
