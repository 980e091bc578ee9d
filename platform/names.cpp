// DOS names on the host: drive and separators, and the components of an
// existing path found without regard to letter case.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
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

// The spelling a user gave for each name the programs hold in upper case:
// the user's own file is found first when files differ only in case.
struct Spellings {
    std::map<std::string, std::string> given;  // held name -> name as typed
};
Spellings spellings;

// Drive dropped, separators turned into '/'.
std::string host_separators(const std::string& dos_name) {
    std::string name = dos_name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        name.erase(0, 2);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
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

void remember_spelling(const std::string& held, const std::string& given) {
    // Only a spelling that differs from the held name in letter case alone
    // can stand for it; the held form itself adds nothing.
    if (given == held || given.size() != held.size()) return;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(given[i])) != std::toupper(static_cast<unsigned char>(held[i])))
            return;
    spellings.given[held] = given;
}

std::string host_path(const std::string& dos_name) {
    const std::string name = host_separators(dos_name);
    if (name.empty()) return name;
    // The user's spelling has the held name's length and separators, so its
    // components stand at the same places.
    const auto remembered = spellings.given.find(dos_name);
    const std::string typed =
        remembered == spellings.given.end() ? name : host_separators(remembered->second);

    std::string result;
    std::size_t pos = 0;
    if (name[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool matching = true;  // stop looking once a component is missing
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        std::size_t length = slash == std::string::npos ? std::string::npos : slash - pos;
        std::string comp = name.substr(pos, length);
        if (!comp.empty()) {
            // As typed, then as held, then without regard to case; a
            // missing component keeps the held spelling.
            std::string candidate = result + typed.substr(pos, length);
            if (matching && comp != "." && comp != ".." && !exists(candidate)) {
                candidate = result + comp;
                if (!exists(candidate)) {
                    std::string found = find_ignoring_case(result, comp);
                    if (found.empty())
                        matching = false;
                    else
                        candidate = result + found;
                }
            }
            if (!matching) candidate = result + comp;
            result = candidate;
        }
        if (slash == std::string::npos) break;
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat x, y;
    return ::stat(host_path(a).c_str(), &x) == 0 && ::stat(host_path(b).c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace platform
