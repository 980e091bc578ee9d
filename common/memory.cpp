#include "common/memory.hpp"

#include <cstdlib>
#include <new>
#include <unordered_set>

#include "common/report.hpp"

// Blocks come from the platform allocator; the set of blocks in use lets a
// release of a block that is not in use be reported instead of corrupting the
// heap.
namespace {

struct MemoryState {
    std::unordered_set<void*> in_use;
};
MemoryState& me() {
    static MemoryState* state = new MemoryState;  // lives to the end of the process
    return *state;
}

void* take(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (block) {
        try {
            me().in_use.insert(block);
        } catch (const std::bad_alloc&) {
            std::free(block);
            return nullptr;
        }
    }
    return block;
}

}  // namespace

void* MEalloc(std::size_t size) {
    void* block = take(size);
    if (!block) {
        ERreport(ER_NOTICE, 1301, nullptr);
        block = take(size);
        if (!block) ERfatal(ER_FATAL, 1302, "Out of memory!");
    }
    return block;
}

void MEfree(void* block) {
    if (!block) return;
    if (me().in_use.erase(block) == 0) {
        ERreport(ER_INTERNAL, 1305, "MEfree");
        return;
    }
    std::free(block);
}
