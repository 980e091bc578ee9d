// Scratch directories and small file helpers for tests.
#pragma once

#include <map>
#include <string>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Every regular file below the directory, by its path relative to it.
    std::map<std::string, std::string> files() const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Runs the body with the working directory changed to dir, then changes back.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string previous_;
};

// A small tmpfs mounted on a new directory `path` (made here), for a full
// disk or a read-only file system; unmounted when the object goes away.
// mounted() is false where this process may not mount (the test then skips).
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& path, const std::string& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // Why mounting failed, for the skip message.
    const std::string& reason() const { return reason_; }
    // Mounts it again read-only; false on a failure.
    bool make_read_only();

private:
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace testing_support
