# zindar -i end to end in tmux: answers, the lexicon they grow, kills.
lex_test(zindar_pass_test ${CMAKE_CURRENT_LIST_DIR}/zindar_pass_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pontak_fixture.cpp
         LIBS lexdb common platform)
add_dependencies(zindar_pass_test zindar kelvor pontak dromin)
