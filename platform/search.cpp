// Directory entries on the host: one found by name, the search with DOS
// wildcards (first and next), and the free space of a drive.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <string>

#include "platform/host_internal.hpp"

namespace platform {

void fill_entry(const std::string& name, const struct stat& st, DirEntry& entry) {
    entry.name = name;
    entry.attributes = 0;
    if (S_ISDIR(st.st_mode)) entry.attributes |= ATTR_DIRECTORY;
    // Everything here may run as root, for whom every file is writable: the
    // permission bits alone say whether a file is read-only.
    if ((st.st_mode & 0222) == 0) entry.attributes |= ATTR_READONLY;
    // The 32-bit size field is capped, not cut: a plain cast would show a file of exactly 4 GiB as
    // 0 bytes.
    entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
}

namespace {

// Compares the rest of a pattern with the rest of a name, calling itself at a star. A '?' takes
// exactly one character, so "a?" does not match "a".
bool match_from(const char* p, const char* n) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            // The star takes nothing first, then one character more each time. For "*.c" and
            // "a.b.c" the tail ".c" fails at "a.b.c", ".b.c" and "b.c", then matches at ".c".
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

// The root keeps its slash: "\*.C" splits into "/" and "*.C", while "C:*.C", having no separator
// left, is looked for in ".".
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

bool find_entry(const std::string& dos_name, DirEntry& entry) {
    std::string host = host_path(dos_name);
    if (host.empty()) return set_error(ERROR_FILE_NOT_FOUND), false;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return fail();
    // host_path keeps a trailing separator, and base_name would give an empty name for "SUB/".
    std::string trimmed = host;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    fill_entry(base_name(trimmed), st, entry);
    return true;
}

// An open handle carries no name, so the entry's name is left empty.
bool entry_of(int handle, DirEntry& entry) {
    struct stat st;
    if (fstat(handle, &st) != 0) return fail();
    fill_entry(std::string(), st, entry);
    return true;
}

DirSearch::~DirSearch() {
    if (stream) closedir(static_cast<DIR*>(stream));
}

bool find_first(const std::string& dos_pattern, DirSearch& search, DirEntry& entry) {
    // A search object may be used again before its last search ran out. The pointer is cleared as
    // well as closed, since a failing opendir below would otherwise leave the destructor a stream
    // to close twice.
    if (search.stream) {
        closedir(static_cast<DIR*>(search.stream));
        search.stream = nullptr;
    }
    split_search(dos_pattern, search.directory, search.pattern);
    DIR* d = opendir(search.directory.c_str());
    if (!d) return fail();
    search.stream = d;
    return find_next(search, entry);
}

// Entries come in readdir's order. At the end the stream is closed and cleared, so a further call
// reports ERROR_NO_MORE_FILES again; find_first gives that same error when nothing matches.
bool find_next(DirSearch& search, DirEntry& entry) {
    DIR* d = static_cast<DIR*>(search.stream);
    if (!d) return set_error(ERROR_NO_MORE_FILES), false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcard_match(search.pattern, name)) continue;
        struct stat st;
        std::string path = search.directory + "/" + name;
        // A name that stat cannot follow, such as a dangling link or a file deleted meanwhile, is
        // passed over without ending the search.
        if (::stat(path.c_str(), &st) != 0) continue;
        fill_entry(name, st, entry);
        return true;
    }
    closedir(d);
    search.stream = nullptr;
    set_error(ERROR_NO_MORE_FILES);
    return false;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
    // "*.*" is every name, also one without a dot, as DOS has it.
    if (pattern == "*.*") return true;
    // In other patterns the dot is an ordinary character: "A*." does not match "A".
    return match_from(pattern.c_str(), name.c_str());
}

std::uint32_t free_space(const std::string& dos_path) {
    std::string host = host_path(dos_path);
    struct statvfs vfs;
    // The path need not exist yet: its last component is dropped until statvfs succeeds, so
    // "/a/b/c" falls back to "/a/b", "/a" and "/". A relative path ends at ".".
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
    // Widened before multiplying, so that the product is not cut before the cap below is applied.
    unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

}  // namespace platform
