// BI: the block file layer.
//
// Towards its callers every BIread and BIwrite is one whole-block transfer,
// and every failure ends the program with its fixed report.  Beneath that, the layer
// keeps an image of each open file in memory, in chunks loaded from disk on
// first touch, and writes the changed bytes back when the file is closed
// (or when BIcloseall ends everything after a failure).  The engine's block
// cache above evicts a block on almost every fetch of a full file; one
// system call per eviction cost more than all the rest of an addition, and
// the image turns those transfers into copies.  The image never holds more
// than the file's own bytes, in 32K chunks allocated as they are touched.
//
// Entries that name the same file under different spellings (each has its
// own entry) share one image, so that what one writes the other
// reads back, as it would through the host.  An entry keeps the host's
// access rules: a read through a write-only entry, or a write through a
// read-only one, fails as the host call would.
#include "lexdb/block_file.hpp"
#include "lexdb/block_file_internal.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/report.hpp"
#include "platform/host.hpp"

namespace {

constexpr std::uint32_t CHUNK = 32768;
constexpr std::uint32_t BLOCK = 512;  // the engine's block, which never straddles chunks

struct Chunk {
    std::array<unsigned char, CHUNK> bytes;  // cleared where the disk gives nothing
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
};
BlockFiles bi;

bool readable(const Entry& e) { return e.access != platform::Access::write; }
bool writable(const Entry& e) { return e.access != platform::Access::read; }

std::string image_key(const std::string& name) {
    std::filesystem::path p(platform::host_path(name));
    if (p.is_relative()) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    return p.lexically_normal().string();
}

std::uint32_t file_size(const std::string& name) {
    platform::DirEntry entry;
    return platform::find_entry(name, entry) ? entry.size : 0;
}

// The failure path: a full disk (marked by the write that found it) or an
// I/O error, which closes everything first.
[[noreturn]] void fail() {
    if (bi.disk_full) {
        bi.disk_full = false;
        ERreport(ER_FATAL, 408, "Insufficient disk space");
    } else {
        std::string name = bi.current ? bi.current->name : std::string();
        BIcloseall();
        ERreport(ER_FATAL_FILE, 410, ERformat("I/O error on: %s", name.c_str()));
    }
    std::abort();  // ERreport does not return from a fatal report
}

// A write the host did not complete: a full disk when less than one block is
// left on the drive of the current file.
[[noreturn]] void fail_write() {
    if (bi.current && platform::free_space(bi.current->name) <
                          static_cast<std::uint32_t>(bi.current->block_size))
        bi.disk_full = true;
    fail();
}

Entry& select(int index) {
    if (index < 0 || index >= BI_FILES || bi.entries[index].handle == -1) {
        std::string msg = ERformat("BI %d", index);
        if (bi.closing)
            ERreport(ER_FATAL, 401, nullptr);
        else
            ERreport(ER_INTERNAL, 411, msg);
        std::abort();
    }
    bi.current = &bi.entries[index];
    return *bi.current;
}

// Another open entry on the same image that can read, for loading chunks.
const Entry* reader_of(const Image& image) {
    if (bi.current && bi.current->image.get() == &image && readable(*bi.current))
        return bi.current;
    for (const Entry& e : bi.entries)
        if (e.handle != -1 && e.image.get() == &image && readable(e)) return &e;
    return nullptr;
}

// The loaded chunk c, reading its bytes from disk on first touch; null when
// it has bytes on disk and no entry can read them.
Chunk* chunk(Image& image, std::uint32_t c) {
    if (c < image.chunks.size() && image.chunks[c]) return image.chunks[c].get();
    std::uint64_t start = std::uint64_t(c) * CHUNK;
    std::uint64_t on_disk = image.disk_length > start ? std::min<std::uint64_t>(CHUNK, image.disk_length - start) : 0;
    auto loaded = std::make_unique_for_overwrite<Chunk>();
    std::uint64_t got = 0;
    if (on_disk > 0) {
        const Entry* reader = reader_of(image);
        if (!reader) return nullptr;
        if (!platform::seek_file(reader->handle, static_cast<std::uint32_t>(start))) fail();
        long n = platform::read_file(reader->handle, loaded->bytes.data(), on_disk);
        if (n < 0) fail();
        got = static_cast<std::uint64_t>(n);
        // The file may have been shortened under us: what is not there is not.
        if (got < on_disk) {
            image.disk_length = start + got;
            image.length = std::max(image.disk_length, image.length);
        }
    }
    std::memset(loaded->bytes.data() + got, 0, CHUNK - got);
    if (c >= image.chunks.size()) image.chunks.resize(c + 1);
    image.chunks[c] = std::move(loaded);
    return image.chunks[c].get();
}

// Writes the image's changed bytes through the entry's handle.  With
// `report`, a failed write takes the failure path; without, it is ignored
// (the program is ending after another failure).
void flush(Entry& e, bool report) {
    Image& image = *e.image;
    for (std::uint32_t c = 0; c < image.chunks.size(); ++c) {
        Chunk* ch = image.chunks[c].get();
        if (!ch || !ch->dirty()) continue;
        std::uint32_t lo = ch->dirty_lo, hi = ch->dirty_hi;
        // Cleared first, so that a failure reported here is not met again by
        // the exit clean-up closing the same file.
        ch->dirty_lo = CHUNK;
        ch->dirty_hi = 0;
        std::uint64_t offset = std::uint64_t(c) * CHUNK + lo;
        bool ok = platform::seek_file(e.handle, static_cast<std::uint32_t>(offset));
        long put = ok ? platform::write_file(e.handle, ch->bytes.data() + lo, hi - lo) : -1;
        if (put == static_cast<long>(hi - lo)) {
            image.disk_length = std::max(image.disk_length, offset + (hi - lo));
            continue;
        }
        if (!report) continue;
        bi.current = &e;
        if (!ok) fail();
        fail_write();
    }
}

// Drops the entry's share of its image; the last user flushes it first.
void release(Entry& e, bool report) {
    if (!e.image) return;
    bool others = false;
    for (const Entry& o : bi.entries)
        if (&o != &e && o.handle != -1 && o.image == e.image) others = true;
    if (writable(e) || !others) flush(e, report);
    e.image.reset();
}

}  // namespace

void BIinit() {
    for (Entry& e : bi.entries) {
        e.handle = -1;
        e.image.reset();
        e.name.clear();
    }
    bi.current = nullptr;
    bi.closing = 0;
    bi.disk_full = false;
    bi.kept.clear();
}

void BIcreate(const std::string& name) {
    int h = platform::create_file(name);
    if (h < 0) {
        ERreport(ER_FATAL_FILE, 403, ERformat("Can't open (can't create) %s", name.c_str()));
        std::abort();
    }
    platform::close_file(h);
    // An open image of the file now describes bytes that are gone.
    std::string key = image_key(name);
    for (Entry& e : bi.entries) {
        if (e.handle == -1 || !e.image || e.image->key != key) continue;
        e.image->chunks.clear();
        e.image->disk_length = e.image->length = 0;
        ++e.image->version;
    }
}

int BIopen(const std::string& name, const char* type, const char* mode, int block_size) {
    for (int i = 0; i < BI_FILES; ++i)
        if (bi.entries[i].handle != -1 && bi.entries[i].name == name) return i;
    int index = -1;
    for (int i = 0; i < BI_FILES && index < 0; ++i)
        if (bi.entries[i].handle == -1) index = i;
    if (index < 0 || block_size < 1) {
        ERreport(ER_INTERNAL, 404, "BIopen");
        std::abort();
    }
    std::string m = mode ? mode : "";
    platform::Access access = m == "r"   ? platform::Access::read
                              : m == "w" ? platform::Access::write
                                         : platform::Access::read_write;
    std::uint32_t size = file_size(name);
    if (access != platform::Access::write && size < static_cast<std::uint32_t>(block_size)) {
        ERreport(ER_FATAL, 405, ERformat("Invalid %s file: %s", type ? type : "", name.c_str()));
        std::abort();
    }
    int h = platform::open_file(name, access);
    if (h < 0) {
        ERreport(ER_FATAL_FILE, 406, ERformat("Can't open %s", name.c_str()));
        std::abort();
    }
    Entry& e = bi.entries[index];
    e.name = name;
    e.handle = h;
    e.block_size = block_size;
    e.access = access;
    std::string key = image_key(name);
    for (const Entry& o : bi.entries)
        if (&o != &e && o.handle != -1 && o.image && o.image->key == key) e.image = o.image;
    if (!e.image) {
        e.image = std::make_shared<Image>();
        e.image->key = key;
        e.image->disk_length = e.image->length = size;
    }
    return index;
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
        std::memcpy(out + done, ch->bytes.data() + within, n);
        done += n;
    }
}

void BIwrite(const void* buffer, int index, unsigned block) {
    Entry& e = select(index);
    std::uint32_t bs = static_cast<std::uint32_t>(static_cast<std::int16_t>(e.block_size));
    std::uint32_t offset = static_cast<std::uint32_t>(static_cast<std::uint16_t>(block)) * bs;
    if (!writable(e)) fail_write();
    Image& image = *e.image;
    if (e.image.use_count() > 1) ++image.version;
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::uint32_t done = 0;
    while (done < bs) {
        std::uint32_t at = offset + done;
        std::uint32_t within = at % CHUNK;
        std::uint32_t n = std::min(bs - done, CHUNK - within);
        if (Chunk* ch = chunk(image, at / CHUNK)) {
            std::memcpy(ch->bytes.data() + within, in + done, n);
            ch->dirty_lo = std::min(ch->dirty_lo, within);
            ch->dirty_hi = std::max(ch->dirty_hi, within + n);
        } else {
            // Bytes on disk that no open entry can read: straight through.
            if (!platform::seek_file(e.handle, at)) fail();
            if (platform::write_file(e.handle, in + done, n) != static_cast<long>(n)) fail_write();
            image.disk_length = std::max<std::uint64_t>(image.disk_length, at + n);
        }
        done += n;
    }
    image.length = std::max<std::uint64_t>(image.length, std::uint64_t(offset) + bs);
}

std::uint32_t BIversion(int index) {
    Entry& e = select(index);
    return e.image ? e.image->version : 0;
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
    if (!ch) {
        ERreport(ER_INTERNAL, 411, "BImark");
        std::abort();
    }
    if (bi.entries[index].image.use_count() > 1) ++bi.entries[index].image->version;
    ch->dirty_lo = std::min(ch->dirty_lo, within);
    ch->dirty_hi = std::max(ch->dirty_hi, within + BLOCK);
}

BIlooked BIlook(int index, unsigned block) {
    Entry& e = select(index);
    BIlooked out;
    Image& image = *e.image;
    out.version = image.version;
    out.shared = e.image.use_count() > 1;
    if (e.block_size != BLOCK || !readable(e)) return out;
    std::uint32_t within = 0;
    Chunk* ch = loaded_chunk(image, block, within);
    if (!ch) return out;
    out.bytes = ch->bytes.data() + within;
    out.in_place = !out.shared && writable(e);
    return out;
}

void BIon_closeall(void (*before)()) { bi.before_closeall = before; }

bool BIpoke(const void* buffer, int index, unsigned block) {
    std::uint32_t within = 0;
    Chunk* ch = writable_chunk(index, block, within);
    if (!ch) return false;
    Entry& e = bi.entries[index];
    if (e.image.use_count() > 1) ++e.image->version;
    std::memcpy(ch->bytes.data() + within, buffer, BLOCK);
    ch->dirty_lo = std::min(ch->dirty_lo, within);
    ch->dirty_hi = std::max(ch->dirty_hi, within + BLOCK);
    return true;
}

bool BIshared(int index) {
    if (index < 0 || index >= BI_FILES) return false;
    const Entry& e = bi.entries[index];
    return e.handle != -1 && e.image && e.image.use_count() > 1;
}
