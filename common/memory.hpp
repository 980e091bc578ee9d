// Memory blocks handed out by MEalloc never are null: running out of memory
// ends the program with "Out of memory!" (code 1302) after one silent retry.
// MEfree reports a block that is not in use (released twice, or never
// allocated here) as internal error "MEfree" (code 1305).
#pragma once

#include <cstddef>

void* MEalloc(std::size_t size);
void MEfree(void* block);
