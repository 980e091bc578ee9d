// BI: the block file layer.
//
// Towards its callers every BIread and BIwrite is one whole-block transfer,
// and every failure ends the program with its fixed report.  Beneath that, the layer
// keeps an image of each open file in memory, in chunks loaded from disk on
// first touch, and puts the changed file back when it is closed (or
// flushed, or when BIcloseall ends everything after a failure) as one whole
// new file that replaces the old one by a rename.  Nothing is ever written
// into the file the name leads to, so whoever reads it, and whenever the
// writer is stopped, sees the complete old or the complete new file; and no
// journal is needed to make it so.
//
// A file opened for change is held exclusively (a lock on the open file)
// until it is closed; the replacement takes the hold on the new file before
// the rename and only then lets the old one go, so that the hold passes
// from file to file without a gap.  Another program opening it for change
// meanwhile is refused at once; readers take no hold.  The engine's block
// cache above evicts a block on almost every fetch of a full file; one
// system call per eviction cost more than all the rest of an addition, and
// the image turns those transfers into copies.  The image never holds more
// than the file's own bytes, in 32K chunks allocated and read as they are
// touched.
//
// Entries that name the same file under different spellings (each has its
// own entry) share one image, so that what one writes the other
// reads back, as it would through the host.  An entry keeps the host's
// access rules: a read through a write-only entry, or a write through a
// read-only one, fails as the host call would.
#include "lexdb/block_file.hpp"
#include "lexdb/internal/block_file_internal.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/report.hpp"
#include "platform/host.hpp"

namespace {

constexpr std::uint32_t CHUNK = 32768;
constexpr std::uint32_t BLOCK = 512;  // the engine's block, which never straddles chunks

struct Chunk {
    // Its CHUNK bytes (`own`), cleared where the disk gives nothing.
    unsigned char* bytes = nullptr;
    std::unique_ptr<unsigned char[]> own;
    // Bytes [dirty_lo, dirty_hi) differ from the disk.
    std::uint32_t dirty_lo = CHUNK;
    std::uint32_t dirty_hi = 0;
    bool dirty() const { return dirty_lo < dirty_hi; }
};

// The bytes of one open file: what the disk holds, with the writes not yet
// written back laid over it.
struct Image {
    std::string key;             // the absolute host path
    std::uint64_t disk_length = 0;  // bytes on disk (as far as known)
    std::uint64_t length = 0;       // disk length extended by pending writes
    std::vector<std::unique_ptr<Chunk>> chunks;  // null: not loaded yet
    std::uint32_t version = 0;  // see BIversion
    int entries = 0;            // open entries that read it
    // The host handle holding the file for change (it also reads its
    // chunks), -1 for a file open for reading only.  It is the image's own,
    // closed when the last entry lets the image go.
    int hold = -1;
    // A replacement failed and was reported: the program is ending, and the
    // exit clean-up must not try again.
    bool abandoned = false;

    bool changed() const {
        if (abandoned) return false;
        if (length != disk_length) return true;
        for (const auto& c : chunks)
            if (c && c->dirty()) return true;
        return false;
    }
    ~Image() {
        if (hold >= 0) platform::close_file(hold);
    }
};

struct Entry {
    std::string name;      // as given to BIopen
    int handle = -1;       // host handle; -1: the entry is free
    int block_size = 0;
    platform::Access access = platform::Access::read;
    std::shared_ptr<Image> image;
};

struct BlockFiles {
    std::array<Entry, BI_FILES> entries;
    Entry* current = nullptr;
    int closing = 0;
    bool disk_full = false;
    // The images of the entries BIcloseall closed: the engine may still hold
    // blocks it reads in place, so they are kept until BIinit starts afresh.
    std::vector<std::shared_ptr<Image>> kept;
    void (*before_closeall)() = nullptr;
    // Files that live in memory only (BIunnamed), by image key.
    struct Unnamed {
        std::string key;
        std::string final_name;  // where a close puts it once it is complete
        int like = -1;
        bool complete = false;
        std::shared_ptr<Image> image;
        // A file this run creates (BIclaim): named only where the name holds
        // nothing, and from then on an ordinary file.  `claim` keeps other
        // creators of the name away until then.
        bool fresh = false;
        int claim = -1;
    };
    std::vector<Unnamed> unnamed;
};
BlockFiles bi;

BlockFiles::Unnamed* unnamed_of(const std::string& key) {
    for (auto& u : bi.unnamed)
        if (u.key == key) return &u;
    return nullptr;
}

bool readable(const Entry& e) { return e.access != platform::Access::write; }
bool writable(const Entry& e) { return e.access != platform::Access::read; }

// Whether another open entry reads the entry's image.  Counted from the
// entries themselves (Image::entries): the images kept after BIcloseall, and
// any copy of the pointer held for a moment, share nothing.
bool shared(const Entry& e) { return e.image && e.image->entries > 1; }

std::string image_key(const std::string& name) {
    std::filesystem::path p(platform::host_path(name));
    if (p.is_relative()) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    return p.lexically_normal().string();
}

// The failure path: a full disk (marked by the write that found it) or an
// I/O error, which closes everything first.
[[noreturn]] void fail() {
    if (bi.disk_full) {
        bi.disk_full = false;
        std::string name = bi.current ? bi.current->name : std::string();
        ERfatal(ER_FATAL, 408, ERformat("Insufficient disk space for %s", name.c_str()));
    }
    std::string name = bi.current ? bi.current->name : std::string();
    BIcloseall();
    ERfatal(ER_FATAL_FILE, 410, ERformat("I/O error on: %s", name.c_str()));
}

// A write the host did not complete: a full disk when the host says so (no
// space, quota or file-size limit) or less than one block is left on the
// drive of the current file.
[[noreturn]] void fail_write() {
    if (bi.current && (platform::last_error() == platform::ERROR_DISK_FULL ||
                       platform::free_space(bi.current->name) <
                           static_cast<std::uint32_t>(bi.current->block_size)))
        bi.disk_full = true;
    fail();
}

Entry& select(int index) {
    if (index < 0 || index >= BI_FILES || bi.entries[index].handle == -1) {
        if (bi.closing) ERfatal(ER_FATAL, 401, nullptr);
        ERfatal(ER_INTERNAL, 411, ERformat("BI %d", index));
    }
    bi.current = &bi.entries[index];
    return *bi.current;
}

// A host handle that reads the image's file: its hold, or that of an entry
// on it (the host handles of every entry can read, also those of "w").
int reader_of(const Image& image) {
    if (image.hold >= 0) return image.hold;
    for (const Entry& e : bi.entries)
        if (e.handle != -1 && e.image.get() == &image) return e.handle;
    return -1;
}

// The loaded chunk c, reading its bytes from disk on first touch.
Chunk* chunk(Image& image, std::uint32_t c) {
    if (c < image.chunks.size() && image.chunks[c]) return image.chunks[c].get();
    std::uint64_t start = std::uint64_t(c) * CHUNK;
    std::uint64_t on_disk = image.disk_length > start ? std::min<std::uint64_t>(CHUNK, image.disk_length - start) : 0;
    auto loaded = std::make_unique<Chunk>();
    loaded->own = std::make_unique_for_overwrite<unsigned char[]>(CHUNK);
    loaded->bytes = loaded->own.get();
    std::uint64_t got = 0;
    if (on_disk > 0) {
        const int reader = reader_of(image);
        if (reader < 0 || !platform::seek_file(reader, static_cast<std::uint32_t>(start))) fail();
        long n = platform::read_file(reader, loaded->bytes, on_disk);
        if (n < 0) fail();
        got = static_cast<std::uint64_t>(n);
        // The file may have been shortened under us: what is not there is not.
        if (got < on_disk) {
            image.disk_length = start + got;
            image.length = std::max(image.disk_length, image.length);
        }
    }
    std::memset(loaded->bytes + got, 0, CHUNK - got);
    if (c >= image.chunks.size()) image.chunks.resize(c + 1);
    image.chunks[c] = std::move(loaded);
    return image.chunks[c].get();
}

// The image's whole contents as pieces in its chunks, every chunk loaded.
std::vector<platform::Piece> contents(Image& image) {
    std::vector<platform::Piece> all;
    for (std::uint64_t at = 0; at < image.length; at += CHUNK) {
        const Chunk* ch = chunk(image, static_cast<std::uint32_t>(at / CHUNK));
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, image.length - at));
        all.push_back({ch->bytes, n});
    }
    return all;
}

// "Can't open NAME", with what the host said of it when it said something.
[[noreturn]] void cannot_open(const std::string& name, const std::string& reason = platform::last_reason()) {
    if (reason.empty()) ERfatal(ER_FATAL_FILE, 406, ERformat("Can't open %s", name.c_str()));
    ERfatal(ER_FATAL_FILE, 406, ERformat("Can't open %s (%s)", name.c_str(), reason.c_str()));
}

// The host handle of the file the name leads to, held for change, or -1:
// refused at once when another process holds it.  `check` sees each handle
// opened before the hold is tried.
int open_held(const std::string& name, const std::function<void(int)>& check = {}) {
    int h = platform::open_held(name, check);
    if (h < 0 && platform::last_error() == platform::ERROR_LOCKED)
        ERfatal(ER_FATAL_FILE, 409, ERformat("File is in use by another program: %s", name.c_str()));
    return h;
}

// A changed file is put back as a new file beside it (see above): the user
// learns before any work is done when its directory does not allow that.
void check_replaceable(const std::string& name, int held) {
    if (!platform::can_replace(name)) {
        platform::close_file(held);
        ERreport(ER_FATAL_FILE, 412,
                 ERformat("Can't create a file in the directory of %s (the changed file is "
                          "written there before it replaces the old one)",
                          name.c_str()));
    }
    if (platform::sticky_keeps_file(held, name)) {
        platform::close_file(held);
        ERreport(ER_FATAL_FILE, 414,
                 ERformat("Can't change %s: it belongs to another user, and its directory is sticky "
                          "(only a file's owner may replace it there)",
                          name.c_str()));
    }
}

// A file with other hard links is parted from them, which keep the old
// contents (writing into the file instead would lose its safety).
void warn_of_links(const std::string& name, int held) {
    unsigned links = platform::link_count(held);
    if (links > 1)
        ERreport(ER_WARNING, 413,
                 ERformat("Warning: %s has %u other hard link%s; they will keep the old contents",
                          name.c_str(), links - 1, links == 2 ? "" : "s"));
}

// Puts the image's contents under the entry's name as a new file, which then
// holds the image.  With `report`, a failure takes the failure path (the old
// file stays); without, it is ignored (the program is ending after another
// failure).
void replace(Entry& e, bool report) {
    Image& image = *e.image;
    if (!image.changed()) return;
    bi.current = &e;
    BlockFiles::Unnamed* u = unnamed_of(image.key);
    if (u && (!u->complete || !report)) {
        image.abandoned = true;  // unfinished: it never takes a name
        return;
    }
    if (u) e.name = u->final_name;  // what a failure report names
    int fresh = u ? platform::replace_contents(u->final_name, u->like, contents(image), true, true, {},
                                               u->fresh)
                  : platform::replace_contents(e.name, image.hold, contents(image), true);
    if (fresh < 0) {
        image.abandoned = true;
        if (report && u && u->fresh && platform::last_error() == platform::ERROR_FILE_EXISTS) {
            // Whatever another program put there stays as it is.
            std::string name = e.name;
            BIcloseall();
            ERfatal(ER_FATAL_FILE, 403,
                    ERformat("Can't open (can't create) %s: a file of that name appeared meanwhile",
                             name.c_str()));
        }
        if (report) fail_write();
        return;
    }
    if (u && u->fresh) {
        // Named now: an ordinary file from here on, and no longer claimed.
        platform::release_claim(u->claim);
        std::erase_if(bi.unnamed, [&](const BlockFiles::Unnamed& x) { return &x == u; });
    } else if (u) {
        u->complete = false;  // in place now: never again
    }
    if (image.hold >= 0) platform::close_file(image.hold);  // lets the old file go
    image.hold = fresh;
    for (auto& c : image.chunks) {
        if (!c) continue;
        c->dirty_lo = CHUNK;
        c->dirty_hi = 0;
    }
    image.disk_length = image.length;
}

// Drops the entry's share of its image; a changed image is put back first.
void release(Entry& e, bool report) {
    if (!e.image) return;
    if (writable(e)) replace(e, report);
    --e.image->entries;
    e.image.reset();
}

// An entry on a file of BIunnamed.  Its host handle is an unnamed file
// beside the final name: it proves at once that the directory takes the new
// file, and it leaves nothing behind.
int open_unnamed(int index, const std::string& name, platform::Access access, int block_size,
                 BlockFiles::Unnamed& u) {
    int h = platform::create_unnamed(u.final_name);
    if (h < 0)
        ERreport(ER_FATAL_FILE, 412,
                 ERformat("Can't create a file in the directory of %s", u.final_name.c_str()));
    Entry& e = bi.entries[index];
    e.name = name;
    e.handle = h;
    e.block_size = block_size;
    e.access = access;
    e.image = u.image;
    return index;
}

}  // namespace

void BIinit() {
    for (Entry& e : bi.entries) {
        e.handle = -1;
        if (e.image) --e.image->entries;
        e.image.reset();
        e.name.clear();
    }
    bi.current = nullptr;
    bi.closing = 0;
    bi.disk_full = false;
    bi.kept.clear();
    for (const auto& u : bi.unnamed) platform::release_claim(u.claim);
    bi.unnamed.clear();
}

void BIcreate(const std::string& name, const void* bytes, std::uint32_t length) {
    BIcreate(name, bytes, bytes ? length : 0, length);
}

void BIcreate(const std::string& name, const void* bytes, std::uint32_t given, std::uint32_t length) {
    std::string key = image_key(name);
    given = bytes ? std::min(given, length) : 0;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (BlockFiles::Unnamed* u = unnamed_of(key)) {
        // A new file must be able to take its name later: its directory
        // must take a file.
        if (u->fresh && !platform::can_replace(name))
            ERfatal(ER_FATAL_FILE, 403, ERformat("Can't open (can't create) %s", name.c_str()));
        auto image = std::make_shared<Image>();
        image->key = key;
        image->length = length;
        for (std::uint32_t at = 0; at < length; at += CHUNK) {
            Chunk* ch = chunk(*image, at / CHUNK);  // cleared: nothing on disk
            std::uint32_t n = std::min(CHUNK, length - at);
            if (at < given) std::memcpy(ch->bytes, in + at, std::min(n, given - at));
            ch->dirty_lo = 0;
            ch->dirty_hi = n;
        }
        u->image = std::move(image);
        return;
    }
    std::shared_ptr<Image> open_image;
    for (Entry& e : bi.entries)
        if (e.handle != -1 && e.image && e.image->key == key) open_image = e.image;
    // A file there already is replaced like any other change: only while no
    // other program holds it, and keeping its permissions.
    platform::DirEntry there;
    const bool existed = platform::find_entry(name, there);
    int held = -1;
    if (open_image)
        held = open_image->hold;
    else if (existed && (held = open_held(name)) < 0)
        ERfatal(ER_FATAL_FILE, 403, ERformat("Can't open (can't create) %s", name.c_str()));
    // The zeros after the given bytes come from one chunk of them, written
    // again and again.
    static const std::array<unsigned char, CHUNK> zeros{};
    std::vector<platform::Piece> pieces;
    if (given > 0) pieces.push_back({in, given});
    for (std::uint32_t at = given; at < length; at += std::min(CHUNK, length - at))
        pieces.push_back({zeros.data(), std::min(CHUNK, length - at)});
    // A new name has nothing to lose: its file reaches the disk with the
    // first change put back (or whenever the system writes it).
    int fresh = platform::replace_contents(name, held, pieces, open_image != nullptr, existed);
    if (fresh < 0) {
        if (platform::last_error() == platform::ERROR_DISK_FULL)
            ERfatal(ER_FATAL, 408, ERformat("Insufficient disk space for %s", name.c_str()));
        ERfatal(ER_FATAL_FILE, 403, ERformat("Can't open (can't create) %s", name.c_str()));
    }
    if (!open_image) {
        if (held >= 0) platform::close_file(held);
        platform::close_file(fresh);
        return;
    }
    // An open image of the file now describes bytes that are gone: it reads
    // the new file from now on.
    if (open_image->hold >= 0) platform::close_file(open_image->hold);
    open_image->hold = fresh;
    open_image->chunks.clear();
    open_image->disk_length = open_image->length = length;
    open_image->abandoned = false;
    ++open_image->version;
}

int BIopen(const std::string& name, const char* type, const char* mode, int block_size) {
    for (int i = 0; i < BI_FILES; ++i)
        if (bi.entries[i].handle != -1 && bi.entries[i].name == name) return i;
    int index = -1;
    for (int i = 0; i < BI_FILES && index < 0; ++i)
        if (bi.entries[i].handle == -1) index = i;
    if (index < 0 || block_size < 1) ERfatal(ER_INTERNAL, 404, "BIopen");
    std::string m = mode ? mode : "";
    platform::Access access = m == "r"   ? platform::Access::read
                              : m == "w" ? platform::Access::write
                                         : platform::Access::read_write;
    auto too_short = [&](std::uint32_t size) {
        if (access != platform::Access::write && size < static_cast<std::uint32_t>(block_size))
            ERfatal(ER_FATAL, 405, ERformat("Invalid %s file: %s", type ? type : "", name.c_str()));
    };
    std::string key = image_key(name);
    if (BlockFiles::Unnamed* u = unnamed_of(key); u && u->image)
        return open_unnamed(index, name, access, block_size, *u);
    std::shared_ptr<Image> image;
    for (const Entry& o : bi.entries)
        if (o.handle != -1 && o.image && o.image->key == key) image = o.image;
    const bool change = access != platform::Access::read;
    // Everything about the file is asked of the handle that has it open: the
    // name may lead to another file by the next look (a program replacing
    // it), and a size or mode taken by name could then be another file's.
    // A file to change: never one its owner has made read-only (not even
    // for root, who could), and only while no other program changes it.
    std::uint32_t size = 0;
    auto check = [&](int h) {
        platform::DirEntry facts;
        if (!platform::entry_of(h, facts)) cannot_open(name);
        size = facts.size;
        too_short(size);
        if (change && (facts.attributes & platform::ATTR_READONLY))
            ERfatal(ER_FATAL_FILE, 407, ERformat("File is read-only: %s", name.c_str()));
    };
    // A file the host refuses to open gets the report it would have got had
    // it been looked at first: missing or short, read-only, or the host's
    // reason.
    auto refused = [&] {
        const std::string reason = platform::last_reason();
        platform::DirEntry there;
        const bool found = platform::find_entry(name, there);
        too_short(found ? there.size : 0);
        if (change && found && (there.attributes & platform::ATTR_READONLY))
            ERfatal(ER_FATAL_FILE, 407, ERformat("File is read-only: %s", name.c_str()));
        cannot_open(name, reason);
    };
    // The entry's own handle is another opening of the file found, not of
    // the name again; it reads and writes at the host even for "w" (the
    // entry's access is kept above it).
    int held = -1;
    int h = -1;
    if (change && (!image || image->hold < 0)) {
        held = open_held(name, check);
        if (held < 0) refused();
        check_replaceable(name, held);
        warn_of_links(name, held);
        h = platform::reopen_file(held);
    } else if (change) {
        check(image->hold);
        h = platform::reopen_file(image->hold);
    } else {
        h = platform::open_file(name, access);
        if (h < 0) refused();
        check(h);
    }
    if (h < 0) {
        const std::string reason = platform::last_reason();
        if (held >= 0) platform::close_file(held);
        cannot_open(name, reason);
    }
    if (!image) {
        image = std::make_shared<Image>();
        image->key = key;
        image->disk_length = image->length = size;
    }
    if (held >= 0) image->hold = held;
    Entry& e = bi.entries[index];
    e.name = name;
    e.handle = h;
    e.block_size = block_size;
    e.access = access;
    ++image->entries;
    e.image = std::move(image);
    return index;
}

int BIhold(const std::string& name) {
    int held = open_held(name);
    if (held < 0) cannot_open(name);
    check_replaceable(name, held);
    return held;
}

void BIunnamed(const std::string& name, const std::string& final_name, int like, bool complete) {
    std::string key = image_key(name);
    BlockFiles::Unnamed* u = unnamed_of(key);
    if (!u) u = &bi.unnamed.emplace_back();
    u->key = key;
    u->final_name = final_name;
    u->like = like;
    u->complete = complete;
}

bool BIclaim(const std::string& name) {
    std::string key = image_key(name);
    if (const BlockFiles::Unnamed* u = unnamed_of(key)) return u->fresh;
    int claim = -1;
    if (!platform::claim_name(name, claim))
        ERfatal(ER_FATAL_FILE, 409, ERformat("File is in use by another program: %s", name.c_str()));
    // Another creator may have named its file before this claim was taken.
    if (platform::name_taken(name)) {
        platform::release_claim(claim);
        return false;
    }
    BlockFiles::Unnamed& u = bi.unnamed.emplace_back();
    u.key = key;
    u.final_name = name;
    u.fresh = true;
    u.claim = claim;
    return true;
}

void BIcomplete(int index) {
    Entry& e = select(index);
    if (!e.image) return;
    if (BlockFiles::Unnamed* u = unnamed_of(e.image->key); u && u->fresh && u->image == e.image)
        u->complete = true;
}

void BIclose(int index) {
    Entry& e = select(index);
    release(e, true);
    bool ok = platform::close_file(e.handle);
    if (!ok) {
        bi.current = &e;
        fail();
    }
    e.handle = -1;
    e.name.clear();
    bi.current = nullptr;
}

void BIabandon(int index) {
    Entry& e = select(index);
    if (e.image) {
        e.image->abandoned = true;
        --e.image->entries;
        e.image.reset();
    }
    platform::close_file(e.handle);
    e.handle = -1;
    e.name.clear();
    bi.current = nullptr;
}

void BIflush(int index) {
    Entry& e = select(index);
    if (!writable(e)) return;
    // A file of memory alone that is not whole yet has nothing to put back.
    if (const BlockFiles::Unnamed* u = unnamed_of(e.image->key); u && !u->complete) return;
    replace(e, true);
}

void BIcloseall() {
    if (bi.before_closeall) bi.before_closeall();
    bi.closing = 1;
    for (Entry& e : bi.entries) {
        if (e.handle == -1) continue;
        if (e.image) bi.kept.push_back(e.image);
        release(e, false);
        platform::close_file(e.handle);
        e.handle = -1;
    }
}

void BIread(void* buffer, int index, unsigned block) {
    Entry& e = select(index);
    std::uint32_t bs = static_cast<std::uint32_t>(static_cast<std::int16_t>(e.block_size));
    std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint16_t>(block)) * bs;
    Image& image = *e.image;
    if (!readable(e) || std::uint64_t(offset) + bs > image.length) fail();
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < bs) {
        std::uint32_t at = offset + done;
        Chunk* ch = chunk(image, at / CHUNK);
        std::uint32_t within = at % CHUNK;
        std::uint32_t n = std::min(bs - done, CHUNK - within);
        std::memcpy(out + done, ch->bytes + within, n);
        done += n;
    }
}

std::vector<std::span<const unsigned char>> BIcontents(int index) {
    Entry& e = select(index);
    if (!readable(e)) fail();
    std::vector<std::span<const unsigned char>> all;
    for (const platform::Piece& p : contents(*e.image))
        all.emplace_back(static_cast<const unsigned char*>(p.bytes), p.count);
    return all;
}

void BIwrite(const void* buffer, int index, unsigned block) {
    Entry& e = select(index);
    std::uint32_t bs = static_cast<std::uint32_t>(static_cast<std::int16_t>(e.block_size));
    std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint16_t>(block)) * bs;
    if (!writable(e)) fail_write();
    Image& image = *e.image;
    if (shared(e)) ++image.version;
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < bs) {
        std::uint32_t at = offset + done;
        std::uint32_t within = at % CHUNK;
        std::uint32_t n = std::min(bs - done, CHUNK - within);
        Chunk* ch = chunk(image, at / CHUNK);
        std::memcpy(ch->bytes + within, in + done, n);
        ch->dirty_lo = std::min(ch->dirty_lo, within);
        ch->dirty_hi = std::max(ch->dirty_hi, within + n);
        done += n;
    }
    image.length = std::max<std::uint64_t>(image.length, std::uint64_t(offset) + bs);
}

std::uint32_t BIversion(int index) {
    Entry& e = select(index);
    return e.image ? e.image->version : 0;
}

std::uint64_t BIlength(int index) {
    Entry& e = select(index);
    return e.image ? e.image->length : 0;
}

namespace {

// The chunk holding a loaded 512-byte block at its offset within, or null
// when the block lies past the end or has not been loaded yet.
Chunk* loaded_chunk(Image& image, unsigned block, std::uint32_t& within) {
    const std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint16_t>(block)) * BLOCK;
    const std::uint32_t c = offset / CHUNK;
    if (std::uint64_t(offset) + BLOCK > image.length || c >= image.chunks.size() || !image.chunks[c])
        return nullptr;
    within = offset % CHUNK;
    return image.chunks[c].get();
}

// The chunk holding a loaded 512-byte block of an entry that may write it;
// null otherwise.  The entry becomes the current one.
Chunk* writable_chunk(int index, unsigned block, std::uint32_t& within) {
    if (index < 0 || index >= BI_FILES) return nullptr;
    Entry& e = bi.entries[index];
    if (e.handle == -1 || e.block_size != BLOCK || !writable(e)) return nullptr;
    Chunk* ch = loaded_chunk(*e.image, block, within);
    if (ch) bi.current = &e;
    return ch;
}

}  // namespace

void BImark(int index, unsigned block) {
    std::uint32_t within = 0;
    Chunk* ch = writable_chunk(index, block, within);
    if (!ch) ERfatal(ER_INTERNAL, 411, "BImark");
    if (shared(bi.entries[index])) ++bi.entries[index].image->version;
    ch->dirty_lo = std::min(ch->dirty_lo, within);
    ch->dirty_hi = std::max(ch->dirty_hi, within + BLOCK);
}

BIlooked BIlook(int index, unsigned block) {
    Entry& e = select(index);
    BIlooked out;
    Image& image = *e.image;
    out.version = image.version;
    out.shared = shared(e);
    if (e.block_size != BLOCK || !readable(e)) return out;
    std::uint32_t within = 0;
    Chunk* ch = loaded_chunk(image, block, within);
    if (!ch) return out;
    out.bytes = ch->bytes + within;
    out.in_place = !out.shared && writable(e);
    return out;
}

void BIon_closeall(void (*before)()) { bi.before_closeall = before; }

bool BIpoke(const void* buffer, int index, unsigned block) {
    std::uint32_t within = 0;
    Chunk* ch = writable_chunk(index, block, within);
    if (!ch) return false;
    Entry& e = bi.entries[index];
    if (shared(e)) ++e.image->version;
    std::memcpy(ch->bytes + within, buffer, BLOCK);
    ch->dirty_lo = std::min(ch->dirty_lo, within);
    ch->dirty_hi = std::max(ch->dirty_hi, within + BLOCK);
    return true;
}

void BIkeep(const void* buffer, int index, unsigned block) {
    Entry& e = select(index);
    std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint16_t>(block)) * BLOCK;
    if (e.block_size != static_cast<int>(BLOCK) || std::uint64_t(offset) + BLOCK > e.image->length) fail();
    if (shared(e)) ++e.image->version;
    Chunk* ch = chunk(*e.image, offset / CHUNK);
    std::memcpy(ch->bytes + offset % CHUNK, buffer, BLOCK);
}

bool BIread_only(int index) {
    if (index < 0 || index >= BI_FILES) return false;
    const Entry& e = bi.entries[index];
    return e.handle != -1 && !writable(e);
}

bool BIshared(int index) {
    if (index < 0 || index >= BI_FILES) return false;
    const Entry& e = bi.entries[index];
    return e.handle != -1 && shared(e);
}

bool BIscratch(int index) {
    if (index < 0 || index >= BI_FILES) return false;
    const Entry& e = bi.entries[index];
    if (e.handle == -1 || !e.image) return false;
    const BlockFiles::Unnamed* u = unnamed_of(e.image->key);
    return u && u->image == e.image && !u->complete;
}
