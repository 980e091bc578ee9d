/*
 * Keeps the undo state in file names on disk, so it outlives a killed process: a .JN$ file is a
 * copy in progress, a .JNL file a complete one. JNbegin and JNbegin_new create that state through
 * publish, JNrecover reads it back, and JNcommit ends it. JNrecover has to run before a new
 * journal is begun, or a half-changed file would take the place of the good copy.
 */
#include "programs/dromin/journal.hpp"

#include <vector>

#include "common/report.hpp"
#include "platform/host.hpp"

namespace {

std::string journal_name(const std::string& ekl) { return ekl + ".JNL"; }
std::string partial_name(const std::string& ekl) { return ekl + ".JN$"; }

bool exists(const std::string& name, std::uint32_t* size = nullptr) {
    platform::DirEntry entry;
    if (!platform::find_entry(name, entry)) return false;
    if (size) *size = entry.size;
    return true;
}

[[noreturn]] void io_error(const std::string& name) {
    ERreport(ER_FATAL_FILE, 1, ERformat("I/O error on: %s", name.c_str()));
    std::abort();
}

// Creates `to` with the bytes of `from` (nothing for a null `from`) and
// pushes it to the disk.
void write_copy(const std::string* from, const std::string& to) {
    int out = platform::create_file(to);
    if (out < 0) io_error(to);
    if (from) {
        int in = platform::open_file(*from, platform::Access::read);
        if (in < 0) io_error(*from);
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            long n = platform::read_file(in, buffer.data(), buffer.size());
            if (n < 0) io_error(*from);
            if (n == 0) break;
            if (platform::write_file(out, buffer.data(), static_cast<std::size_t>(n)) != n)
                io_error(to);
        }
        platform::close_file(in);
    }
    // The sync must succeed before publish renames the copy, or the journal name could stand for
    // data not yet written.
    if (!platform::sync_file(out) || !platform::close_file(out)) io_error(to);
}

void sync_existing(const std::string& name) {
    int h = platform::open_file(name, platform::Access::read_write);
    if (h < 0) return;
    platform::sync_file(h);
    platform::close_file(h);
}

// The journal appears whole or not at all: written under another name, then
// renamed.
void publish(const std::string* from, const std::string& ekl) {
    std::string partial = partial_name(ekl);
    write_copy(from, partial);
    if (!platform::rename_file(partial, journal_name(ekl))) io_error(journal_name(ekl));
}

}  // namespace

int JNrecover(const std::string& ekl) {
    std::string journal = journal_name(ekl);
    // A journal still being written: the file itself was not touched yet.
    if (exists(partial_name(ekl))) platform::delete_file(partial_name(ekl));
    std::uint32_t size = 0;
    if (!exists(journal, &size)) return 0;
    ERreport(ER_NOTICE, 1, ERformat("Undoing an interrupted import into %s", ekl.c_str()));
    // The EKL file is deleted before the journal: if the run stops between the two, the next call
    // still finds the journal and finishes. In the other case the rename both restores the file
    // and uses up the journal.
    if (size == 0) {
        if (exists(ekl) && !platform::delete_file(ekl)) io_error(ekl);
        if (!platform::delete_file(journal)) io_error(journal);
    } else if (!platform::rename_file(journal, ekl)) {
        io_error(ekl);
    }
    return 1;
}

void JNbegin(const std::string& ekl) { publish(&ekl, ekl); }

void JNbegin_new(const std::string& ekl) { publish(nullptr, ekl); }

void JNcommit(const std::string& ekl) {
    // With the journal deleted first, a power cut could leave half-written blocks and nothing to
    // restore them from.
    sync_existing(ekl);
    platform::delete_file(journal_name(ekl));
}
