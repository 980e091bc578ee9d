#include "common/file_helpers.hpp"

#include <cstring>

#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/strings.hpp"
#include "platform/host.hpp"

namespace {

bool has_any(const char* mode, const char* letters) { return std::strpbrk(mode, letters) != nullptr; }

// Start of the last path component: after the last separator or drive colon.
std::size_t last_component(const std::string& name) {
    std::size_t sep = name.find_last_of("\\/:");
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
    if (dir.size() == 2 && dir[1] == ':') dir += '.';
    return dir;
}

}  // namespace

int FHaccess(const std::string& name, const char* mode) {
    platform::DirEntry entry;
    if (platform::find_entry(name, entry)) {
        bool directory = (entry.attributes & platform::ATTR_DIRECTORY) != 0;
        if (directory && std::strchr(mode, 'f')) return 0;
        if (!directory && std::strchr(mode, 'd')) return 0;
        if (!(entry.attributes & platform::ATTR_READONLY)) return 1;
        return has_any(mode, "wac+") ? 0 : 1;
    }
    if (has_any(mode, "edf")) return 0;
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
    if (extension && extension[0] == '.' &&
        name.find('.', last_component(name)) == std::string::npos) {
        // A user who names an existing file without extension keeps it.
        bool bare_readable = FHaccess(name, "r");
        std::size_t bare_length = name.size();
        FHsetext(name, extension);
        if (bare_readable && !FHaccess(name, "r")) name.resize(bare_length);
    }
    STRupper(name);
}

void FHsetext(std::string& name, const char* extension) {
    if (name.empty()) return;
    std::size_t dot = name.find('.', last_component(name));
    if (dot != std::string::npos) name.resize(dot);
    if (extension) name += extension;
    STRupper(name);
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
        ERreport(ER_FATAL, 3601,
                 ERformat("Rename error %d %d, unable to rename %s to %s", error,
                          platform::last_error(), old_name.c_str(), new_name.c_str()));
}

void FHcheck(const std::string& name, const char* mode, std::uint32_t size) {
    if (mode[0] == 'r') {
        // Only a missing file is worth another disk: one that is there but
        // read-only is refused below.
        while (!FHaccess(name, "r")) {
            // At the end of the input a yes would only ask for ever.
            if (!PRyesno(ERformat("Can't find %s.  Insert correct disk.  Retry access?", name.c_str()), 1) ||
                PRinput_ended())
                ERreport(ER_FATAL, 3602, "");
        }
    }
    if (std::strcmp(mode, "r") == 0) return;
    std::uint32_t existing = 0;
    if (FHaccess(name, "e")) {
        if (!FHaccess(name, mode)) ERreport(ER_FATAL_FILE, 3606, ERformat("File is read-only: %s", name.c_str()));
        if (mode[0] == 'w') {
            if (PRyesno(ERformat("Warning: file exists: %s.  Overwrite it?", name.c_str()), 1))
                existing = FHsize(name);
            else
                ERreport(ER_FATAL, 3607, "");
        }
    }
    std::uint32_t free = FHfree_space(name);
    if (size > existing && free < size - existing)
        ERreport(ER_QUESTION, 3608,
                 ERformat("You might run out of disk space (%ld bytes remaining)", static_cast<long>(free)));
}
