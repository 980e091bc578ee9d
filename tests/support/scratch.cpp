/*
 * Gives tests temporary directories, a changed working directory and a small mounted file system,
 * each undone by the destructor of the object that set it up. Whole files are read and written in
 * binary mode, so line ends reach a test unchanged.
 */
#include "tests/support/scratch.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

// mkdtemp replaces the X's in the string itself, which is why it gets writable data. path_ is set
// only once the directory exists.
Scratch::Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "lextest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

Scratch::~Scratch() {
    // With an error code remove_all reports failure without throwing, as a destructor must not
    // throw.
    std::error_code ec;
    // Tests make files read-only; removal needs the directory writable only.
    fs::remove_all(path_, ec);
}

std::string Scratch::file(const std::string& name) const { return path_ + "/" + name; }

void Scratch::write(const std::string& name, const std::string& content) const {
    fs::path p = fs::path(path_) / name;
    fs::create_directories(p.parent_path());
    write_file(p.string(), content);
}

std::string Scratch::read(const std::string& name) const { return read_file(file(name)); }

bool Scratch::exists(const std::string& name) const { return fs::exists(file(name)); }

std::map<std::string, std::string> Scratch::files() const {
    std::map<std::string, std::string> result;
    for (const auto& e : fs::recursive_directory_iterator(path_)) {
        std::error_code ec;  // a link that leads nowhere, or into a loop, is no file
        if (e.is_regular_file(ec))
            result[fs::relative(e.path(), path_).string()] = read_file(e.path().string());
    }
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << content;
}

// The old directory is saved before the change. The working directory belongs to the whole
// process, so nested objects must end in reverse order, and other threads see the change.
InDirectory::InDirectory(const std::string& dir) : previous_(fs::current_path().string()) {
    fs::current_path(dir);
}

InDirectory::~InDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

SmallFileSystem::SmallFileSystem(const std::string& path, const std::string& size) : path_(path) {
    // A directory that already exists is accepted and mounted over. On another error mounted_
    // stays false and reason_ says why.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        reason_ = std::strerror(errno);
        return;
    }
    const std::string options = "size=" + size;
    mounted_ = mount("lextest", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_)
        reason_ = std::string("mounting is not possible here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open. The directory
    // itself stays.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::make_read_only() {
    return mounted_ && mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace testing_support
