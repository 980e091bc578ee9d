lex_test(brastol_test ${CMAKE_CURRENT_LIST_DIR}/brastol_test.cpp LIBS lexdb common platform)
add_dependencies(brastol_test brastol)
