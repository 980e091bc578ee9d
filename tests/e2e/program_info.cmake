lex_test(program_info_test ${CMAKE_CURRENT_LIST_DIR}/program_info_test.cpp LIBS common platform)
add_dependencies(program_info_test ambrel brastol quorel dromin pontak)
