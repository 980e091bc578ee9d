lex_test(long_lines_test ${CMAKE_CURRENT_LIST_DIR}/long_lines_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pontak_fixture.cpp
         LIBS lexdb common platform)
add_dependencies(long_lines_test dromin fennik pontak sarvel)
