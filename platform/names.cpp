// DOS names on the host: drive and separators, and the components of an
// existing path found without regard to letter case.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "platform/host_internal.hpp"

namespace platform {
namespace {

bool same_ignoring_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    // Both must end together: "ab" against "abc" leaves the loop with i at 2 and b[2] still 'c',
    // so it is no match.
    return i == a.size() && b[i] == 0;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // present and its spelling is kept.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals component without regard to case, or "".
std::string find_ignoring_case(const std::string& dir, const std::string& component) {
    // An empty dir is what host_path passes for the first component of a relative name, which lies
    // in the current directory.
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

}  // namespace

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string host_path(const std::string& dos_name) {
    std::string name = dos_name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        name.erase(0, 2);
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) return name;

    std::string result;
    std::size_t pos = 0;
    if (name[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool matching = true;  // stop looking once a component is missing
    // pos may equal the length after a trailing separator: "a/" then yields one empty component,
    // which is skipped, and the result keeps its slash.
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        std::string comp = name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!comp.empty()) {
            std::string candidate = result + comp;
            if (matching && comp != "." && comp != ".." && !exists(candidate)) {
                std::string found = find_ignoring_case(result, comp);
                // Also taken when the directory cannot be opened; the rest of the name is then
                // appended as given.
                if (found.empty())
                    matching = false;
                else
                    candidate = result + found;
            }
            result = candidate;
        }
        if (slash == std::string::npos) break;
        // Doubled separators collapse here: in "a//b" the empty component finds the slash already
        // there, giving "a/b".
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

}  // namespace platform
