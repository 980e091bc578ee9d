# The programs that change EKL files, side by side: read-only and held files,
# full disks, kills at any moment, two imports at once.
lex_test(changers_test ${CMAKE_CURRENT_LIST_DIR}/changers_test.cpp LIBS lexdb common platform)
add_dependencies(changers_test ambrel brastol dromin pontak quorel quorel_fsize)
target_compile_definitions(changers_test PRIVATE QUOREL_FSIZE="$<TARGET_FILE:quorel_fsize>")
