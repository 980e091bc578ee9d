lex_test(pontak_test ${CMAKE_CURRENT_LIST_DIR}/pontak_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pontak_fixture.cpp
         LIBS lexdb common platform)
add_dependencies(pontak_test pontak dromin quorel)
lex_test(pontak_writer_test ${CMAKE_CURRENT_LIST_DIR}/pontak_writer_test.cpp LIBS pontak_ws sfmt common platform)
