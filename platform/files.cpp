// Files on the host: open, read, write, sync, hold, and replace whole by
// one atomic rename; delete and rename.
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_internal.hpp"

namespace platform {
namespace {

struct Unnamed;
Unnamed* unnamed_of(int handle);
bool drop_unnamed(Unnamed* u);

// A write past the process's file-size limit would otherwise end the
// program on the spot, without a word; ignored, the write fails (EFBIG) and
// takes the same path as a full disk.  Every program links this file.
struct FileSizeSignalIgnored {
    FileSizeSignalIgnored() { std::signal(SIGXFSZ, SIG_IGN); }
};
const FileSizeSignalIgnored file_size_signal_ignored;

// The file a host path leads to through any symbolic links: a replacement
// goes where the file lies, so a link keeps leading to it and everyone who
// shares the file sees the change.  A path that leads nowhere yet stays as
// it is.
std::string real_file(const std::string& host) {
    char resolved[PATH_MAX];
    if (realpath(host.c_str(), resolved)) return resolved;
    return host;
}

std::string directory_of(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

int open_file(const std::string& dos_name, Access access) {
    int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    int fd;
    do fd = ::open(host_path(dos_name).c_str(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(), -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return fail(), -1;
    }
    return fd;
}

int create_file(const std::string& dos_name) {
    int fd = ::open(host_path(dos_name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(), -1;
    return fd;
}

bool close_file(int handle) {
    if (Unnamed* u = handle < 0 ? nullptr : unnamed_of(handle)) return drop_unnamed(u);
    if (handle < 0) return set_error(ERROR_INVALID_HANDLE), false;
    if (::close(handle) != 0 && errno != EINTR) return fail();
    return true;
}

bool seek_file(int handle, std::uint32_t offset) {
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return fail();
    return true;
}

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

bool sync_named_file(const std::string& dos_name) {
    std::string host = host_path(dos_name);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail();
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool ok = !regular || fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    if (!ok) return errno = e, fail();
    if (!regular) return true;
    std::size_t slash = host.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail();
    ok = fsync(dir) == 0;
    e = errno;
    ::close(dir);
    return ok || (errno = e, fail());
}

bool lock_file(int handle) {
    int r;
    do r = flock(handle, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0 || fail();
}

bool names_file(const std::string& dos_name, int handle) {
    struct stat by_name, by_handle;
    if (::stat(host_path(dos_name).c_str(), &by_name) != 0) return fail();
    if (fstat(handle, &by_handle) != 0) return fail();
    return by_name.st_dev == by_handle.st_dev && by_name.st_ino == by_handle.st_ino;
}

int open_held(const std::string& dos_name, const std::function<void(int)>& check) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int h = open_file(dos_name, Access::read_write);
        if (h < 0) return -1;
        if (check) check(h);
        if (!lock_file(h)) {
            int e = last_error();
            ::close(h);
            set_error(e);
            return -1;
        }
        if (names_file(dos_name, h)) return h;
        ::close(h);
    }
    return -1;
}

int reopen_file(int handle) {
    const int flags = fcntl(handle, F_GETFL);
    if (flags < 0) return fail(), -1;
    // Through the process's own view of its handles, a new opening of the
    // very file; without it, a duplicate (which shares position and hold).
    const std::string proc = "/proc/self/fd/" + std::to_string(handle);
    int fd;
    do fd = ::open(proc.c_str(), (flags & O_ACCMODE) | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(), -1;
    return fd;
}

namespace {

// A name beside the file for the moment between writing the new contents
// and renaming them over the name; no program of the suite reads it, and a
// name taken already is skipped.
std::string spare_name(const std::string& base, unsigned attempt) {
    return "." + base + "~" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// The spare names this process has beside files (or is about to make) for
// the signal handler below.  A slot is taken, its name written, and only
// then its directory set; a handler that meets a name not made yet, or
// renamed already, finds nothing to remove.
struct SpareSlot {
    std::atomic<bool> taken{false};
    std::atomic<int> dir{-1};
    char name[NAME_MAX + 1] = {};
};
std::array<SpareSlot, 8> spare_slots;

// A signal that ends the process (hangup, Ctrl-C, a plain kill) first
// removes its spare names, so that an interrupted program leaves nothing
// beside the file; the process then ends by the signal as it would have.
void on_ending_signal(int signal) {
    const int e = errno;
    for (SpareSlot& slot : spare_slots) {
        const int dir = slot.dir.load(std::memory_order_acquire);
        if (dir >= 0) unlinkat(dir, slot.name, 0);
    }
    errno = e;
    raise(signal);  // the default action is back (SA_RESETHAND): it ends the process
}

// Installed the first time a spare name is made, for each of the signals
// the program leaves to their default action (one that handles a signal
// itself, as kelvor does, finishes its replacement before it acts on it).
void guard_spares() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = on_ending_signal;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

// The slot that now stands for `name` in `dir`, or -1 when none is free
// (the name is then left to the next run, as after a kill).
int arm_spare(int dir, const std::string& name) {
    guard_spares();
    if (name.size() > NAME_MAX) return -1;
    for (std::size_t i = 0; i < spare_slots.size(); ++i) {
        SpareSlot& slot = spare_slots[i];
        if (slot.taken.exchange(true, std::memory_order_acq_rel)) continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.dir.store(dir, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void disarm_spare(int& slot) {
    if (slot < 0) return;
    spare_slots[static_cast<std::size_t>(slot)].dir.store(-1, std::memory_order_release);
    spare_slots[static_cast<std::size_t>(slot)].taken.store(false, std::memory_order_release);
    slot = -1;
}

// A spare name of this file left by a process that was killed in the moment
// between naming its new file and the rename: the process is gone, so the
// name is nobody's, and it goes before the next replacement of that file.
void remove_stale_spares(int dir, const std::string& base) {
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    const std::string prefix = "." + base + "~";
    while (const dirent* ent = readdir(d)) {
        std::string name = ent->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end != '-' || pid == getpid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlinkat(dir, name.c_str(), 0);
    }
    closedir(d);
}

// The steps of replace_contents, each undoing its own part on a failure.
struct Replacement {
    int dir = -1;
    int fd = -1;
    std::string base;
    std::string named;  // the spare name the new file has, while it has one
    int guard = -1;     // its slot for the signal handler

    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        int e = errno;
        if (!named.empty()) unlinkat(dir, named.c_str(), 0);
        disarm_spare(guard);
        if (fd >= 0) ::close(fd);
        if (dir >= 0) ::close(dir);
        errno = e;
    }

    // Before a spare name is made: a signal that ends the process from now
    // on removes it.
    void guard_name(const std::string& name) {
        disarm_spare(guard);
        guard = arm_spare(dir, name);
    }

    bool open_unnamed() {
#ifdef O_TMPFILE
        fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) return true;
        // File systems without unnamed files take a named one instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
#endif
        for (unsigned attempt = 0; attempt < 1000; ++attempt) {
            std::string name = spare_name(base, attempt);
            guard_name(name);
            fd = openat(dir, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
            if (fd >= 0) {
                named = name;
                return true;
            }
            const int e = errno;
            disarm_spare(guard);
            if (e != EEXIST) return errno = e, false;
        }
        return false;
    }

    bool write_all(const void* bytes, std::size_t count) {
        const auto* p = static_cast<const char*>(bytes);
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd, p + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return errno = ENOSPC, false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Writes the pieces one after the other.  Where the file system can
    // reserve the whole length at once, it is reserved first (a full disk
    // shows there, before anything is written) and pages of zeros are left
    // unwritten: a reserved range reads as zeros, and a new EKL file is
    // mostly empty blocks.
    bool write_pieces(const std::vector<Piece>& pieces) {
        std::size_t total = 0;
        for (const Piece& p : pieces) total += p.count;
        bool reserved = false;
        if (total > 0) {
            int e = reserve(static_cast<off_t>(total));
            if (e == 0)
                reserved = true;
            else if (e != EOPNOTSUPP && e != ENOSYS && e != EINVAL)
                return errno = e, false;
        }
        if (!reserved) {
            for (const Piece& p : pieces)
                if (!write_all(p.bytes, p.count)) return false;
            return true;
        }
        // Each run of pages that are not all zeros goes out in one write.
        off_t at = 0;  // where the piece begins in the file
        for (const Piece& p : pieces) {
            const auto* bytes = static_cast<const char*>(p.bytes);
            auto write_run = [&](std::size_t from, std::size_t to) {
                return from == to || (lseek(fd, at + static_cast<off_t>(from), SEEK_SET) >= 0 &&
                                      write_all(bytes + from, to - from));
            };
            std::size_t run = 0;  // the run to write begins here
            for (std::size_t k = 0; k < p.count;) {
                std::size_t page_left = PAGE - static_cast<std::size_t>((at + static_cast<off_t>(k)) % PAGE);
                std::size_t n = std::min(page_left, p.count - k);
                if (all_zero(bytes + k, n)) {
                    if (!write_run(run, k)) return false;
                    run = k + n;
                }
                k += n;
            }
            if (!write_run(run, p.count)) return false;
            at += static_cast<off_t>(p.count);
        }
        return true;
    }

    static constexpr std::size_t PAGE = 4096;

    static bool all_zero(const char* p, std::size_t n) {
        return p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;  // n > 0
    }

    // 0, or why the first `length` bytes could not be reserved.  (Not
    // posix_fallocate: where the file system cannot reserve, it writes the
    // zeros itself.)
    int reserve(off_t length) {
        while (fallocate(fd, 0, 0, length) != 0)
            if (errno != EINTR) return errno;
        return 0;
    }

    // Owner first: changing it may clear the set-id bits the mode then
    // restores.  An ordinary user may set neither owner nor group of another
    // user's file; the new file is then that user's own.
    bool take_attributes(int like) {
        struct stat st;
        if (fstat(like, &st) != 0) return false;
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            [[maybe_unused]] int kept_group = fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        }
        return fchmod(fd, st.st_mode & 07777) == 0;
    }

    // Links the file under the base name where nothing is there: never
    // replaces.  An unnamed file is linked straight to it, a named one
    // linked and its spare name dropped (or, on a file system without hard
    // links, renamed where the system can refuse an existing name).
    bool give_new_name() {
        remove_stale_spares(dir, base);
        if (named.empty()) {
            std::string proc = "/proc/self/fd/" + std::to_string(fd);
            if (linkat(AT_FDCWD, proc.c_str(), dir, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
            if (errno == EEXIST) return false;
            return linkat(fd, "", dir, base.c_str(), AT_EMPTY_PATH) == 0;
        }
        if (linkat(dir, named.c_str(), dir, base.c_str(), 0) == 0) {
            unlinkat(dir, named.c_str(), 0);
            named.clear();
            return true;
        }
        if (errno == EEXIST) return false;
        if (renameat2(dir, named.c_str(), dir, base.c_str(), RENAME_NOREPLACE) != 0) {
            // A file system that knows neither: looked at just before.
            struct stat st;
            if (errno != EINVAL) return false;
            if (fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return errno = EEXIST, false;
            if (renameat(dir, named.c_str(), dir, base.c_str()) != 0) return false;
        }
        named.clear();
        return true;
    }

    bool give_name() {
        remove_stale_spares(dir, base);
        if (named.empty()) {
            // An unnamed file gets a spare name first: rename is what replaces
            // a name atomically.
            std::string proc = "/proc/self/fd/" + std::to_string(fd);
            // The spare name lives from the link to the rename, the next
            // call: nothing else is done in between.
            for (unsigned attempt = 0; named.empty(); ++attempt) {
                std::string name = spare_name(base, attempt);
                guard_name(name);
                if (linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                    linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
                    named = std::move(name);  // no copy made between the link and the rename
                } else {
                    const int e = errno;
                    disarm_spare(guard);
                    if (e != EEXIST || attempt >= 1000) return errno = e, false;
                }
            }
        }
        if (renameat(dir, named.c_str(), dir, base.c_str()) != 0) return false;
        named.clear();
        disarm_spare(guard);
        return true;
    }
};

// A file of create_unnamed: a Replacement that stays open until it is put
// in place or dropped.
struct Unnamed {
    Replacement r;
    bool direct = false;  // a device (/dev/null, /dev/full): written as it is, never replaced
};

// The files of create_unnamed not yet closed.  The list itself is never
// destroyed: close_file looks in it, also from the destructors that run as
// the process ends (the block layer's files close their holds there), and a
// file still open then is left to the system as it would be after a kill.
std::vector<std::unique_ptr<Unnamed>>& unnamed_files() {
    static auto* files = new std::vector<std::unique_ptr<Unnamed>>;
    return *files;
}

Unnamed* unnamed_of(int handle) {
    for (const auto& u : unnamed_files())
        if (u->r.fd == handle) return u.get();
    return nullptr;
}

// Closes a file of create_unnamed: one not put in place goes with it.
bool drop_unnamed(Unnamed* u) {
    auto& files = unnamed_files();
    auto at = std::find_if(files.begin(), files.end(),
                           [u](const std::unique_ptr<Unnamed>& x) { return x.get() == u; });
    std::unique_ptr<Unnamed> dropped = std::move(*at);
    files.erase(at);
    int fd = dropped->r.fd;
    dropped->r.fd = -1;
    bool ok = ::close(fd) == 0 || errno == EINTR;
    int e = errno;
    dropped.reset();
    return ok || (errno = e, fail());
}

// Whether the path leads to something that is there and is no regular file
// (a device, a pipe, a directory): never to be replaced by a rename.
bool special_file(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens the directory the name's file lies in (through any symbolic links)
// and sets the replacement's last component.  Only a regular file, or one
// that does not exist yet, is replaced.
bool open_directory_of(const std::string& dos_name, Replacement& r) {
    std::string host = real_file(host_path(dos_name));
    if (special_file(host)) return errno = EINVAL, false;
    r.base = host.substr(host.find_last_of('/') + 1);
    if (r.base.empty()) return errno = ENOENT, false;
    r.dir = ::open(directory_of(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return r.dir >= 0;
}

}  // namespace

int create_unnamed(const std::string& dos_name) {
    auto u = std::make_unique<Unnamed>();
    if (special_file(host_path(dos_name))) {
        u->direct = true;
        u->r.fd = create_file(dos_name);
        if (u->r.fd < 0) return -1;
    } else if (!open_directory_of(dos_name, u->r) || !u->r.open_unnamed()) {
        fail();
        return -1;  // what was opened goes with u, the error kept
    }
    return unnamed_files().emplace_back(std::move(u))->r.fd;
}

bool put_in_place(int handle) {
    Unnamed* u = unnamed_of(handle);
    if (!u) return set_error(ERROR_INVALID_HANDLE), false;
    if (u->direct) return true;
    // A file that is there already keeps its permission bits.
    struct stat old;
    if (fstatat(u->r.dir, u->r.base.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode))
        fchmod(u->r.fd, old.st_mode & 07777);
    if (fsync(u->r.fd) != 0 || !u->r.give_name()) return fail();
    fsync(u->r.dir);
    return true;
}

int replace_contents(const std::string& dos_name, int like, const void* bytes, std::size_t count,
                     bool hold, bool durable) {
    return replace_contents(dos_name, like, std::vector<Piece>{{bytes, count}}, hold, durable);
}

int replace_contents(const std::string& dos_name, int like, const std::vector<Piece>& pieces,
                     bool hold, bool durable, const std::function<void()>& before_naming,
                     bool only_new) {
    std::string host = real_file(host_path(dos_name));
    if (special_file(host)) return set_error(ERROR_ACCESS_DENIED), -1;
    std::size_t slash = host.find_last_of('/');
    std::string directory = directory_of(host);
    Replacement r;
    r.base = slash == std::string::npos ? host : host.substr(slash + 1);
    if (r.base.empty()) return set_error(ERROR_FILE_NOT_FOUND), -1;
    r.dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.dir < 0) return fail(), -1;
    if (!r.open_unnamed()) return fail(), -1;
    if (!r.write_pieces(pieces)) return fail(), -1;
    if ((like >= 0 && !r.take_attributes(like)) || (durable && fsync(r.fd) != 0)) return fail(), -1;
    if (before_naming) before_naming();
    if ((hold && flock(r.fd, LOCK_EX | LOCK_NB) != 0) || !(only_new ? r.give_new_name() : r.give_name()))
        return fail(), -1;
    // The rename is done: the name holds the new file whatever follows.
    if (durable) fsync(r.dir);
    int fd = r.fd;
    r.fd = -1;
    return fd;
}

bool link_name(int handle, const std::string& dos_name, bool pushed) {
    Replacement r;
    if (!open_directory_of(dos_name, r) || (!pushed && fsync(handle) != 0)) return fail();
    r.fd = handle;  // the caller's: not closed with r
    const bool named = r.give_name();
    r.fd = -1;
    if (!named || fsync(r.dir) != 0) return fail();
    return true;
}

bool claim_name(const std::string& dos_name, int& claim) {
    claim = -1;
    // The claim is a socket bound to a name in the abstract namespace, made
    // of the directory's identity and a hash of the file's name there: the
    // system refuses a second such name while the first lives, and drops it
    // with the process that holds it.
    std::string host = host_path(dos_name);
    struct stat dir;
    if (::stat(directory_of(host).c_str(), &dir) != 0) return true;  // nothing can be made there anyway
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : base_name(host)) hash = (hash ^ c) * 1099511628211ull;
    char key[96];
    int n = std::snprintf(key + 1, sizeof key - 1, "lexsuite-new/%llx/%llx/%016llx",
                          static_cast<unsigned long long>(dir.st_dev),
                          static_cast<unsigned long long>(dir.st_ino),
                          static_cast<unsigned long long>(hash));
    key[0] = 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, key, static_cast<std::size_t>(n) + 1);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return true;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        claim = s;
        return true;
    }
    const bool taken = errno == EADDRINUSE;
    ::close(s);
    if (taken) return set_error(ERROR_LOCKED), false;
    return true;
}

void release_claim(int claim) {
    if (claim >= 0) ::close(claim);
}

bool name_taken(const std::string& dos_name) {
    struct stat st;
    return ::lstat(host_path(dos_name).c_str(), &st) == 0;
}

bool can_replace(const std::string& dos_name) {
    Replacement r;
    if (!open_directory_of(dos_name, r) || !r.open_unnamed()) return fail();
    return true;  // the trial file goes with r
}

unsigned link_count(int handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) return fail(), 0;
    return static_cast<unsigned>(st.st_nlink);
}

bool sticky_keeps_file(int handle, const std::string& dos_name) {
    struct stat file, dir;
    if (fstat(handle, &file) != 0) return fail();
    if (::stat(directory_of(real_file(host_path(dos_name))).c_str(), &dir) != 0) return fail();
    const uid_t user = geteuid();
    return (dir.st_mode & S_ISVTX) && user != 0 && user != file.st_uid && user != dir.st_uid;
}

bool broken_link(const std::string& dos_name, bool* loop) {
    const std::string host = host_path(dos_name);
    struct stat st;
    bool broken = false, looped = false;
    if (::lstat(host.c_str(), &st) != 0) {
        looped = broken = errno == ELOOP;  // a loop on the way to it
    } else if (S_ISLNK(st.st_mode) && ::stat(host.c_str(), &st) != 0) {
        looped = errno == ELOOP;
        broken = looped || errno == ENOENT || errno == ENOTDIR;
    }
    if (loop) *loop = looped;
    return broken;
}

bool read_only(const std::string& dos_name) {
    struct stat st;
    return ::stat(host_path(dos_name).c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool delete_file(const std::string& dos_name) {
    if (::unlink(host_path(dos_name).c_str()) != 0) return fail();
    return true;
}

bool rename_file(const std::string& old_name, const std::string& new_name) {
    if (::rename(host_path(old_name).c_str(), host_path(new_name).c_str()) != 0) return fail();
    return true;
}

bool exchange_files(const std::string& a, const std::string& b) {
    const std::string x = real_file(host_path(a)), y = real_file(host_path(b));
    if (::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE) != 0) return fail();
    const auto push = [](const std::string& directory) {
        int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        fsync(dir);
        ::close(dir);
    };
    push(directory_of(x));
    if (directory_of(y) != directory_of(x)) push(directory_of(y));
    return true;
}

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool error_output_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform
