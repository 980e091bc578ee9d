lex_test(fennik_test ${CMAKE_CURRENT_LIST_DIR}/fennik_test.cpp LIBS common platform)
add_dependencies(fennik_test fennik)
