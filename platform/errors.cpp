// The host layer's error state: the DOS error code of the last failed call.
#include <cerrno>

#include "platform/host_internal.hpp"

namespace platform {
namespace {

struct HostState {
    int error = 0;
};
HostState state;

// DOS error codes for the errno values that file calls give.
int dos_error(int e) {
    switch (e) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE: case ENFILE: return 4;
        case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return 5;
        case EBADF: return 6;
        case ENOMEM: return 8;
        case EXDEV: return 17;
        case ENOSPC: case EFBIG: case EDQUOT: return 39;
        case EEXIST: return 80;
        case EWOULDBLOCK: return 33;
        case EINVAL: return 87;
        default: return 31;  // general failure
    }
}

}  // namespace

void set_error(int dos_code) { state.error = dos_code; }

bool fail() {
    state.error = dos_error(errno);
    return false;
}

int last_error() { return state.error; }

}  // namespace platform
