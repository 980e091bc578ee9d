// Files mapped into memory for reading: the pages of the system's own
// cache, shown to the process without a copy.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/host_internal.hpp"

namespace platform {
namespace {

// The file parts of the mappings made, for the bus-error handler: an access
// there past the end of a file shortened meanwhile.  A mapping of a part
// that could not be registered is not made.
struct Range {
    std::atomic<std::uintptr_t> from{0}, to{0};
};
std::array<Range, 32> ranges;
struct sigaction earlier_action;
bool handler_installed = false;

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t pages_of(std::size_t n) { return (n + page_size() - 1) / page_size() * page_size(); }

// A page of a mapped file that the file no longer has: a zero page takes
// its place, as a read there would find nothing, and the access is made
// again.  Any other bus error is what it would have been without us.
void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (const Range& r : ranges) {
        if (at < r.from.load(std::memory_order_relaxed) || at >= r.to.load(std::memory_order_relaxed))
            continue;
        void* page = reinterpret_cast<void*>(at & ~(std::uintptr_t{page_size()} - 1));
        if (mmap(page, page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED)
            return;
        break;
    }
    if (earlier_action.sa_flags & SA_SIGINFO) {
        if (earlier_action.sa_sigaction) return earlier_action.sa_sigaction(signal, info, context);
    } else if (earlier_action.sa_handler != SIG_DFL && earlier_action.sa_handler != SIG_IGN) {
        return earlier_action.sa_handler(signal);
    }
    // The signal ends the process as it would have, once this returns (a
    // fault would also come back with the access).
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &plain, nullptr);
    raise(signal);
}

bool install_handler() {
    if (handler_installed) return true;
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &earlier_action) != 0) return false;
    handler_installed = true;
    return true;
}

Range* free_range() {
    for (Range& r : ranges)
        if (r.to.load(std::memory_order_relaxed) == 0) return &r;
    return nullptr;
}

}  // namespace

unsigned char* map_file(int handle, std::size_t length, std::size_t room) {
    room = pages_of(room);
    const std::size_t file_part = pages_of(length);
    Range* range = free_range();
    if (handle < 0 || room == 0 || file_part > room || !range || !install_handler()) {
        set_error(8);  // not enough memory: the caller reads the file instead
        return nullptr;
    }
    void* all = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (all == MAP_FAILED) return fail(), nullptr;
    if (file_part > 0 &&
        mmap(all, file_part, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, handle, 0) == MAP_FAILED) {
        fail();
        munmap(all, room);
        return nullptr;
    }
    const auto from = reinterpret_cast<std::uintptr_t>(all);
    range->from.store(from, std::memory_order_relaxed);
    range->to.store(from + file_part, std::memory_order_release);
    return static_cast<unsigned char*>(all);
}

void unmap_file(unsigned char* at, std::size_t room) {
    if (!at) return;
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    for (Range& r : ranges) {
        if (r.from.load(std::memory_order_relaxed) != from) continue;
        r.to.store(0, std::memory_order_release);
        r.from.store(0, std::memory_order_relaxed);
    }
    munmap(at, pages_of(room));
}

}  // namespace platform
