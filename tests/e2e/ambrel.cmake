lex_test(ambrel_test ${CMAKE_CURRENT_LIST_DIR}/ambrel_test.cpp LIBS lexdb common platform)
add_dependencies(ambrel_test ambrel)
