# The programs that create EKL files: two creators at once, kills at any
# moment, a full disk.
lex_test(creators_test ${CMAKE_CURRENT_LIST_DIR}/creators_test.cpp LIBS lexdb common platform)
add_dependencies(creators_test brastol dromin quorel_fsize)
target_compile_definitions(creators_test PRIVATE QUOREL_FSIZE="$<TARGET_FILE:quorel_fsize>")
