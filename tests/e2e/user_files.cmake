lex_test(user_files_test ${CMAKE_CURRENT_LIST_DIR}/user_files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pontak_fixture.cpp
         LIBS lexdb common platform)
add_dependencies(user_files_test ambrel dromin fennik pontak sarvel)
