// The reference for a rebuild that must reach the disk: copies one file to
// each of the names given, every copy pushed to the disk with fsync before
// the next begins, in 64K reads and writes.
//   synced_copy FROM TO [TO...]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

bool copy_synced(const char* from, const char* to, std::vector<char>& buffer) {
    const int in = open(from, O_RDONLY);
    if (in < 0) return false;
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    close(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: synced_copy FROM TO [TO...]\n", stderr);
        return 2;
    }
    std::vector<char> buffer(64 * 1024);
    for (int i = 2; i < argc; ++i) {
        if (!copy_synced(argv[1], argv[i], buffer)) {
            std::perror(argv[i]);
            return 1;
        }
    }
    return 0;
}
