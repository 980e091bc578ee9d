lex_test(readers_test ${CMAKE_CURRENT_LIST_DIR}/readers_test.cpp LIBS common platform)
add_dependencies(readers_test ambrel brastol dromin pontak quorel)
