/*
 * Carries DOS-style file calls out with POSIX ones. A DOS name first goes through host_path, which
 * drops the drive, turns the separators and finds existing components in whatever case they are
 * stored; the result goes to the system call. A failure leaves errno translated into a DOS code in
 * one shared variable, which last_error reads and a later success does not clear, so it means
 * something only right after a failed call. Directory searches keep their place in the caller's
 * DirSearch: find_first opens the stream and find_next advances it until it runs out.
 */
#include "platform/host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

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
        case EINVAL: return 87;
        default: return 31;  // general failure
    }
}

// Reads errno, so it has to run before any other library call that could overwrite it. The false
// suits callers that return bool; those that return a handle or a count use the comma form to give
// -1 instead.
bool fail() {
    state.error = dos_error(errno);
    return false;
}

bool same_ignoring_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals component without regard to case, or "".
std::string find_ignoring_case(const std::string& dir, const std::string& component) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (same_ignoring_case(component, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void fill_entry(const std::string& name, const struct stat& st, DirEntry& entry) {
    entry.name = name;
    entry.attributes = 0;
    if (S_ISDIR(st.st_mode)) entry.attributes |= ATTR_DIRECTORY;
    // Everything here may run as root, for whom every file is writable: the
    // permission bits alone say whether a file is read-only.
    if ((st.st_mode & 0222) == 0) entry.attributes |= ATTR_READONLY;
    entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
}

bool match_from(const char* p, const char* n) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            for (const char* s = n; *s; ++s)
                if (match_from(p + 1, s)) return true;
            return match_from(p + 1, n + std::char_traits<char>::length(n));
        }
        if (!*n) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*n)))
            return false;
        ++n;
    }
    return *n == 0;
}

void split_search(const std::string& dos_pattern, std::string& dir, std::string& pattern) {
    std::string host = host_path(dos_pattern);
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) {
        dir.assign(1, '.');
        pattern = host;
    } else {
        dir.assign(host, 0, slash == 0 ? 1 : slash);
        pattern.assign(host, slash + 1);
    }
}

}  // namespace

std::string host_path(const std::string& dos_name) {
    std::string name = dos_name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        name.erase(0, 2);
    for (char& c : name)
        if (c == '\\') c = '/';
    // A bare drive such as "C:" ends here as an empty path; find_entry and free_space each test
    // for that.
    if (name.empty()) return name;

    std::string result;
    std::size_t pos = 0;
    if (name[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool matching = true;  // stop looking once a component is missing
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        std::string comp = name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!comp.empty()) {
            std::string candidate = result + comp;
            // The spelling given is tried first, so the directory is read only when that misses.
            // With "data" on disk, "C:\Data\New.txt" misses at "/Data", becomes "/data", misses
            // again at "New.txt" and ends as "/data/New.txt".
            if (matching && comp != "." && comp != ".." && !exists(candidate)) {
                std::string found = find_ignoring_case(result, comp);
                if (found.empty())
                    matching = false;
                else
                    candidate = result + found;
            }
            result = candidate;
        }
        if (slash == std::string::npos) break;
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

int open_file(const std::string& dos_name, Access access) {
    int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    int fd;
    // Retried while a signal interrupts it. O_CLOEXEC keeps the handle out of programs started
    // with exec.
    do fd = ::open(host_path(dos_name).c_str(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(), -1;
    struct stat st;
    // A read-only open of a directory succeeds in POSIX, while one for writing fails with EISDIR.
    // This check gives both the same code 5, and the descriptor is closed so that it does not
    // leak.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        state.error = 5;
        return -1;
    }
    return fd;
}

int create_file(const std::string& dos_name) {
    // O_TRUNC empties an existing file at once, and a file stored in another letter case is the
    // one emptied, since host_path returns its spelling. The process umask takes bits away from
    // 0666.
    int fd = ::open(host_path(dos_name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(), -1;
    return fd;
}

bool close_file(int handle) {
    if (handle < 0) return state.error = 6, false;
    // On Linux the descriptor is already released when close gives EINTR. Closing again could hit
    // a handle opened since, so this counts as success.
    if (::close(handle) != 0 && errno != EINTR) return fail();
    return true;
}

bool seek_file(int handle, std::uint32_t offset) {
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return fail();
    return true;
}

// Keeps reading because a single read may bring fewer bytes than asked, from a pipe for instance.
// A count below the request therefore means the end of the file was reached. An error gives -1
// even when earlier rounds brought bytes; those are in the buffer, but their number is not
// returned.
long read_file(int handle, void* buffer, std::size_t count) {
    std::size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(), -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long write_file(int handle, const void* buffer, std::size_t count) {
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Once part of the data has gone out, the caller gets the count so far and the reason
            // stays in last_error: 60 of 100 bytes written before ENOSPC returns 60 with code 39.
            // Callers must compare the count with what they asked for, not only look for -1.
            if (done == 0) return fail(), -1;
            fail();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool sync_file(int handle) {
    if (fsync(handle) != 0) return fail();
    return true;
}

bool delete_file(const std::string& dos_name) {
    if (::unlink(host_path(dos_name).c_str()) != 0) return fail();
    return true;
}

bool rename_file(const std::string& old_name, const std::string& new_name) {
    // Because existing names are matched without regard to case, renaming onto "B.TXT" replaces a
    // stored "b.txt" and keeps that spelling. Names on different file systems fail with EXDEV,
    // code 17.
    if (::rename(host_path(old_name).c_str(), host_path(new_name).c_str()) != 0) return fail();
    return true;
}

int last_error() { return state.error; }

bool find_entry(const std::string& dos_name, DirEntry& entry) {
    std::string host = host_path(dos_name);
    if (host.empty()) return state.error = 2, false;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return fail();
    std::string trimmed = host;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    fill_entry(base_name(trimmed), st, entry);
    return true;
}

DirSearch::~DirSearch() {
    if (stream) closedir(static_cast<DIR*>(stream));
}

bool find_first(const std::string& dos_pattern, DirSearch& search, DirEntry& entry) {
    if (search.stream) {
        closedir(static_cast<DIR*>(search.stream));
        search.stream = nullptr;
    }
    split_search(dos_pattern, search.directory, search.pattern);
    DIR* d = opendir(search.directory.c_str());
    // stream is still null here, so a find_next after this failure answers 18 instead of using a
    // closed stream.
    if (!d) return fail();
    search.stream = d;
    return find_next(search, entry);
}

bool find_next(DirSearch& search, DirEntry& entry) {
    DIR* d = static_cast<DIR*>(search.stream);
    if (!d) return state.error = 18, false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcard_match(search.pattern, name)) continue;
        struct stat st;
        std::string path = search.directory + "/" + name;
        if (::stat(path.c_str(), &st) != 0) continue;
        fill_entry(name, st, entry);
        return true;
    }
    closedir(d);
    search.stream = nullptr;
    state.error = 18;  // no more files
    return false;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
    // "*.*" is every name, also one without a dot, as DOS has it.
    if (pattern == "*.*") return true;
    return match_from(pattern.c_str(), name.c_str());
}

std::uint32_t free_space(const std::string& dos_path) {
    std::string host = host_path(dos_path);
    struct statvfs vfs;
    while (true) {
        if (!host.empty() && statvfs(host.c_str(), &vfs) == 0) break;
        if (host == "/") return fail(), 0;
        std::size_t slash = host.find_last_of('/');
        if (slash == std::string::npos) {
            if (statvfs(".", &vfs) != 0) return fail(), 0;
            break;
        }
        host = slash == 0 ? "/" : host.substr(0, slash);
    }
    // f_bavail leaves out the blocks reserved for root. The product is formed in 64 bits so that a
    // large disk reaches the cap below instead of wrapping.
    unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace platform
