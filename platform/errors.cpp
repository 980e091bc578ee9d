// The host layer's error state: the DOS error code of the last failed call.
#include <cerrno>
#include <cstring>

#include "platform/host_internal.hpp"

namespace platform {
namespace {

struct HostState {
    int error = 0;
    int host_error = 0;  // the errno behind it, 0 when the layer set the code itself
};
HostState state;

// DOS error codes for the errno values that file calls give.
int dos_error(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN;
        case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NO_MEMORY;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case ENOSPC: case EFBIG: case EDQUOT: return ERROR_DISK_FULL;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EWOULDBLOCK: return ERROR_LOCKED;
        case EINVAL: return ERROR_INVALID_ARGUMENT;
        default: return ERROR_GENERAL_FAILURE;
    }
}

}  // namespace

void set_error(int dos_code) {
    state.error = dos_code;
    state.host_error = 0;
}

bool fail() {
    state.error = dos_error(errno);
    state.host_error = errno;
    return false;
}

int last_error() { return state.error; }

std::string last_reason() {
    switch (state.host_error) {
        case 0: return {};
        case EROFS: return "read-only file system";
        case EACCES: case EPERM: return "permission denied";
        case ELOOP: return "a loop of symbolic links";
        case EISDIR: return "a directory";
        case ENOENT: return "no such file";
        case ENOTDIR: return "a part of the path is not a directory";
        default: break;
    }
    std::string text = std::strerror(state.host_error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace platform
