lex_test(messages_test ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp LIBS common platform)
add_dependencies(messages_test ambrel dromin fennik sarvel)
