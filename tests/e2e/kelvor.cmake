lex_test(kelvor_test ${CMAKE_CURRENT_LIST_DIR}/kelvor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pontak_fixture.cpp
         LIBS lexdb40 common platform)
add_dependencies(kelvor_test kelvor ambrel pontak dromin)
