# zindar end to end: the Rotokas story and the tonal sample glossed and
# checked by sarvel, refusals that change nothing, kills and a full disk.
lex_test(zindar_test ${CMAKE_CURRENT_LIST_DIR}/zindar_test.cpp LIBS interlinear lexdb common platform)
add_dependencies(zindar_test zindar sarvel dromin fennik quorel_fsize)
target_compile_definitions(zindar_test PRIVATE QUOREL_FSIZE="$<TARGET_FILE:quorel_fsize>")
