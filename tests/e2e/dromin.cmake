lex_test(dromin_test ${CMAKE_CURRENT_LIST_DIR}/dromin_test.cpp LIBS lexdb common platform)
add_dependencies(dromin_test dromin)
lex_test(sfl_reader_regress_test ${CMAKE_CURRENT_LIST_DIR}/sfl_reader_regress_test.cpp
         ${CMAKE_SOURCE_DIR}/fuzz/sfl_reader_fuzz.cpp ${CMAKE_SOURCE_DIR}/programs/dromin/sfl_reader.cpp
         LIBS sfl_format sfmt lexdb common platform)
