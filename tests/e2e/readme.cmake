# The README's walk through the workflow, every command run and its output
# compared with what the README shows.
lex_test(readme_walk_test ${CMAKE_CURRENT_LIST_DIR}/readme_walk_test.cpp)
add_dependencies(readme_walk_test ${LEX_PROGRAMS})
