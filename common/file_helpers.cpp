#include "common/file_helpers.hpp"

#include <cstring>
#include <vector>

#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/strings.hpp"
#include "platform/host.hpp"

namespace {

bool has_any(const char* mode, const char* letters) { return std::strpbrk(mode, letters) != nullptr; }

// Start of the last path component: after the last separator or drive colon.
std::size_t last_component(const std::string& name) {
    std::size_t sep = name.find_last_of("\\/:");
    // In "C:\DATA\A.DIC" the last separator is at 7, so the result is 8; a name that ends in a
    // separator gives its whole length and so an empty file name.
    return sep == std::string::npos ? 0 : sep + 1;
}

// The directory that would hold a new file of this name.
std::string holding_directory(const std::string& name) {
    std::size_t start = last_component(name);
    std::string dir = name.substr(0, start);
    if (dir.empty()) return ".";
    // Keep a bare root or drive ("\" or "C:\") whole; drop a trailing separator otherwise.
    if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') &&
        !(dir.size() == 3 && dir[1] == ':'))
        dir.pop_back();
    // For "A:X" the cut leaves "A:", which becomes "A:.", the current directory of that drive.
    if (dir.size() == 2 && dir[1] == ':') dir += '.';
    return dir;
}

// FHaccess of a file that is there, as the entry found for it shows it.
int entry_access(const platform::DirEntry& entry, const char* mode) {
    bool directory = (entry.attributes & platform::ATTR_DIRECTORY) != 0;
    if (directory && std::strchr(mode, 'f')) return 0;
    if (!directory && std::strchr(mode, 'd')) return 0;
    if (!(entry.attributes & platform::ATTR_READONLY)) return 1;
    return has_any(mode, "wac+") ? 0 : 1;
}

}  // namespace

int FHaccess(const std::string& name, const char* mode) {
    platform::DirEntry entry;
    if (platform::find_entry(name, entry)) return entry_access(entry, mode);
    if (has_any(mode, "edf")) return 0;
    // A symbolic link that leads to no file holds the name: what is made
    // there would take the link's place.
    if (has_any(mode, "wac+") && platform::broken_link(name)) return 0;
    if (mode[0] == 'w' || mode[0] == 'a' || mode[0] == 'c') {
        platform::DirEntry dir;
        if (!platform::find_entry(holding_directory(name), dir)) return 0;
        return (dir.attributes & platform::ATTR_DIRECTORY) && !(dir.attributes & platform::ATTR_READONLY);
    }
    return 0;
}

std::uint32_t FHsize(const std::string& name) {
    platform::DirEntry entry;
    return platform::find_entry(name, entry) ? entry.size : 0;
}

std::uint32_t FHfree_space(const std::string& path) { return platform::free_space(path); }

void FHdefext(std::string& name, const char* extension) {
    // The name as the user typed it, with the extension as the caller gives
    // it: the host finds that file first, though the name is held upper-cased.
    std::string given = name;
    if (extension && extension[0] == '.' &&
        name.find('.', last_component(name)) == std::string::npos) {
        // A user who names an existing file without extension keeps it.
        bool bare_readable = FHaccess(name, "r");
        std::string bare = name;
        given += extension;
        name = given;
        STRupper(name);
        platform::remember_spelling(name, given);
        if (bare_readable && !FHaccess(name, "r")) given = bare;
    }
    name = given;
    STRupper(name);
    platform::remember_spelling(name, given);
}

void FHsetext(std::string& name, const char* extension) {
    if (name.empty()) return;
    // The first dot of the last component counts, so "A.B.C" with ".EKL" becomes "A.EKL", and a
    // dot in a directory name is left alone.
    std::size_t dot = name.find('.', last_component(name));
    if (dot != std::string::npos) name.resize(dot);
    if (extension) name += extension;
    STRupper(name);
}

std::string FHdirectory(const std::string& name) { return holding_directory(name); }

std::string FHfilename(const std::string& name) { return name.substr(last_component(name)); }

std::string FHsibling(const std::string& place, const std::string& name) {
    if (last_component(place) == 0) return FHfilename(name);
    std::string dir = holding_directory(place);
    const char last = dir.back();
    // holding_directory keeps a final separator only on a root, so one is added elsewhere:
    // "C:\D\A.X" leads to "C:\D\", while "C:\" stays as it is.
    if (last != '\\' && last != '/') dir += '\\';
    return dir + FHfilename(name);
}

void FHfind_beside(std::string& name, const std::string& place, const char* what, const char* extension) {
    if (FHaccess(name, "r")) return;
    if (!FHhas_path(name)) {
        const std::string beside = FHsibling(place, name);
        if (FHaccess(beside, "r")) {
            name = beside;
            return;
        }
    }
    PRfilename(name, what, extension, "r");
}

bool FHsame_filename(const std::string& a, const std::string& b) {
    std::string x = FHfilename(a);
    std::string y = FHfilename(b);
    STRupper(x);
    STRupper(y);
    return x == y;
}

bool FHsame_file(const std::string& a, const std::string& b) { return platform::same_file(a, b); }

bool FHhas_path(const std::string& name) { return last_component(name) != 0; }

FHcopied FHcopy(const std::string& from, const std::string& to) {
    struct Handles {
        int in = -1, out = -1;
        ~Handles() {
            if (out >= 0) platform::close_file(out);
            if (in >= 0) platform::close_file(in);
        }
    } h;
    h.in = platform::open_file(from, platform::Access::read);
    if (h.in < 0) return FHcopied::opened_nothing;
    h.out = platform::create_file(to);
    if (h.out < 0) return FHcopied::created_nothing;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const long n = platform::read_file(h.in, buffer.data(), buffer.size());
        if (n < 0) return FHcopied::read_failed;
        if (n == 0) break;
        const long written = platform::write_file(h.out, buffer.data(), static_cast<std::size_t>(n));
        if (written != n) {
            // Full when the host says so (no space, quota or size limit) or
            // the drive has less left than the write wanted.
            const auto left = static_cast<std::uint32_t>(n - (written > 0 ? written : 0));
            const bool full = platform::last_error() == platform::ERROR_DISK_FULL || FHfree_space(to) < left;
            return full ? FHcopied::no_space : FHcopied::write_failed;
        }
    }
    const bool pushed = platform::sync_file(h.out);
    const bool closed = platform::close_file(h.out);
    h.out = -1;
    return pushed && closed ? FHcopied::done : FHcopied::write_failed;
}

void FHdelete(const std::string& name) { platform::delete_file(name); }

void FHrename(const std::string& old_name, const std::string& new_name) {
    if (old_name == new_name) return;
    int error = 0;
    if (!FHaccess(old_name, "r"))
        error = 1;
    else if (!platform::rename_file(old_name, new_name))  // replaces new_name atomically
        error = 2;
    if (error)
        ERfatal(ER_FATAL, 3601,
                 ERformat("Rename error %d %d, unable to rename %s to %s", error,
                          platform::last_error(), old_name.c_str(), new_name.c_str()));
}

void FHcheck(const std::string& name, const char* mode, std::uint32_t size, const char* what) {
    // A file to change (an EKL file, changed or made) where a symbolic link
    // leads nowhere or into a loop: no other disk finds it, and a new file
    // would take the link's place.
    if (bool loop = false; std::strchr(mode, '+') && platform::broken_link(name, &loop))
        ERfatal(ER_FATAL_FILE, 3609,
                ERformat(loop ? "Can't use %s: it is a loop of symbolic links"
                              : "Can't use %s: it is a symbolic link to a file that does not exist",
                         name.c_str()));
    if (mode[0] == 'r') {
        // Only a missing file is worth another disk: one that is there but
        // read-only is refused below.
        while (!FHaccess(name, "r")) {
            // A person who says no knows why the program ends.  At the end
            // of the input a yes would only ask for ever, and nobody saw the
            // question: the message says which file was missing.
            if (!PRyesno(ERformat("Can't find %s.  Insert correct disk.  Retry access?", name.c_str()), 1))
                ERfatal(ER_FATAL, 3602, "");
            if (PRinput_ended())
                ERfatal(ER_FATAL, 3602,
                        what ? ERformat("No answer: can't find %s (%s)", name.c_str(), what)
                             : ERformat("No answer: can't find %s", name.c_str()));
        }
    }
    if (std::strcmp(mode, "r") == 0) return;
    // One look at the file answers whether it is there, may be used so and
    // how large it is.
    std::uint32_t existing = 0;
    if (platform::DirEntry entry; platform::find_entry(name, entry)) {
        if (!entry_access(entry, mode)) ERfatal(ER_FATAL_FILE, 3606, ERformat("File is read-only: %s", name.c_str()));
        if (mode[0] == 'w') {
            // Replacing the user's file is a yes a person gives: with no
            // answer (the input ended, or a script sent an empty line) the
            // file is left alone.
            const int answer = PRyesno_answered(ERformat("Warning: file exists: %s.  Overwrite it?", name.c_str()), 1);
            if (answer == PR_NO_ANSWER)
                ERfatal(ER_FATAL, 3607, ERformat("No answer: %s left as it was", name.c_str()));
            if (answer == 0) ERfatal(ER_FATAL, 3607, "");
            // Written beside the old file, the new one needs its full size.
            if (std::strcmp(mode, "wc") != 0) existing = entry.size;
        }
    }
    std::uint32_t free = FHfree_space(name);
    if (size > existing && free < size - existing)
        ERreport(ER_QUESTION, 3608,
                 ERformat("You might run out of disk space (%ld bytes remaining)", static_cast<long>(free)));
}
