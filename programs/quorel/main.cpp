// quorel: rebuilds an EKL file at a new size.  Every mapping, record and
// flag is copied into a fresh file (so orphaned strings disappear, base
// forms go back to their home blocks and the overflow area starts empty),
// the old file is kept beside it with the extension ".bak", and the new file
// takes the old file's name.
//
// The user's file is never at risk: the copy is built in memory under a name
// that never reaches the disk, then written beside the old file, pushed to
// the disk and put in place by one atomic step, with the old file as the
// backup (see replace_file).  At every moment the name holds either the
// complete old file or the complete new one; a failure or a kill before
// that step leaves the old file as it was (no file of the user's, whatever
// its name, is touched but the backup).  The old file is only read, and held
// against other programs that change EKL files from the start until the new
// file, held too, has taken its name.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/file_helpers.hpp"
#include "common/program_info.hpp"
#include "common/prompts.hpp"
#include "common/report.hpp"
#include "common/string_list.hpp"
#include "lexdb/lexdb.hpp"
#include "platform/host.hpp"

namespace {

constexpr const char* USAGE = "Usage: quorel [ -k size ]  [ ekl-file ]";
constexpr int USAGE_CODE = 2002;

constexpr long MIN_K = 5;      // -k limits, in K
constexpr long MAX_K = 1023;
constexpr std::uint32_t K = 1024;
constexpr std::uint32_t MAX_ASKED = 1024000;    // -k above this is computed instead
constexpr std::uint32_t MAX_SIZE = 1024 * K;    // a computed size never exceeds the format's limit
constexpr std::uint32_t MIN_SIZE = 15360;       // nor falls below 15K
constexpr std::uint32_t MAX_GROWTH = 30720;     // and grows by at most 30K a run

constexpr int PROGRESS_EVERY = 25;  // one "+" per this many base forms

struct Options {
    long size_k = 0;  // -k, 0 when not given
    std::string file;
};

// Exit stages: 1 while the name is being obtained, 2 while the old file is
// open (or the temporary file may exist), 3 while both files are open.
struct State {
    int stage = 0;
    int old_file = -1;
    int new_file = -1;
    int old_hold = -1;  // host handle holding the old file
    int new_hold = -1;  // the same for the new file, once quorel has put it in place
    std::string name;       // the file being rebuilt
    std::string final_name;  // the name the new file takes
    std::string temporary;  // the new file while it is built in memory
    std::string backup;     // where the old file is kept
    bool backup_partial = false;  // the backup is being written
    int to_mark = PROGRESS_EVERY;  // base forms until the next "+"
    int pending_marks = 0;  // "+" marks not yet written
    bool line_open = false;  // "Please wait..." and the marks want a line end
    // The old file's blocks read for the image walk, when it is a file the
    // walk reads.
    std::unique_ptr<ImageWalk> image;
};
State st;

// The "+" marks go out a line's worth at a time: each write to the
// unbuffered error stream is a system call, and a large file has thousands
// of marks.  Whatever else is written there takes the pending marks out
// first, so the bytes and their order are those of one write per mark.
constexpr int MARKS_AT_ONCE = 40;

void write_marks() {
    static const std::string marks(MARKS_AT_ONCE, '+');
    if (st.pending_marks > 0) {
        std::fwrite(marks.data(), 1, static_cast<std::size_t>(st.pending_marks), stderr);
        st.line_open = true;
    }
    st.pending_marks = 0;
}

void progress() {
    if (--st.to_mark > 0) return;
    st.to_mark = PROGRESS_EVERY;
    if (++st.pending_marks == MARKS_AT_ONCE) write_marks();
}

// Every report, as the default form shows it, after the pending marks and
// on a line of its own.
void show_report(int severity, int, const char* message) {
    write_marks();
    if (st.line_open) std::fputc('\n', stderr);
    st.line_open = false;
    if (severity == ER_INTERNAL) std::fputs("Internal error: ", stderr);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
}

void close_handle(int& handle) {
    int m = handle;
    handle = -1;
    if (m >= 0) BGclose(m);
}

void let_go(int& hold) {
    if (hold >= 0) platform::close_file(hold);
    hold = -1;
}

// Runs at the normal end and before every fatal exit.  Past stage 1 the new
// file is unfinished, so it goes first; the old file is only closed.
void cleanup() {
    if (st.stage >= 3) {
        st.stage = 2;
        close_handle(st.new_file);  // not complete: dropped
    }
    if (st.stage >= 2) {
        st.stage = 1;
        if (st.backup_partial) {
            st.backup_partial = false;
            FHdelete(st.backup);
        }
        close_handle(st.old_file);
        let_go(st.old_hold);
    }
    let_go(st.new_hold);
}

[[noreturn]] void usage() { ERfatal(ER_FATAL, USAGE_CODE, USAGE); }

long parse_size(const char* text) {
    char* end = nullptr;
    errno = 0;
    long k = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || errno != 0 || k < MIN_K || k > MAX_K)
        ERfatal(ER_FATAL, 1, "Size out of range");
    return k;
}

Options parse(int argc, char** argv) {
    Options o;
    bool have_file = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The file name comes last: nothing may follow it.
        if (have_file) usage();
        if (!arg.empty() && arg[0] == '-') {
            bool k = arg.size() == 2 && std::tolower(static_cast<unsigned char>(arg[1])) == 'k';
            if (!k || i + 1 >= argc) usage();
            o.size_k = parse_size(argv[++i]);
        } else {
            o.file = arg;
            have_file = true;
        }
    }
    return o;
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool has_extension(const std::string& name) {
    std::size_t sep = name.find_last_of("\\/:");
    std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    return name.find('.', start) != std::string::npos;
}

// The image walk of the old file, or null when it is not one the walk
// reads (a record walk then meets its damage as the engine does).
std::unique_ptr<ImageWalk> read_image(int old_file) {
    std::unique_ptr<ImageWalk> image = ImageWalk::of(old_file);
    if (image && !image->read()) image.reset();
    return image;
}

// The size of the new file in bytes: the one asked for, or one that leaves
// the new home area about half full, never smaller than the old file, at
// most 30K larger, within 15K and 1024K (so that a full 1024K file can be
// compacted at its size).
std::uint32_t new_size(long size_k, int old_file) {
    std::uint32_t asked = static_cast<std::uint32_t>(size_k) * K;
    if (size_k > 0 && asked <= MAX_ASKED) return asked;
    std::uint32_t old_size = FHsize(st.name);
    std::uint32_t s = old_size * static_cast<std::uint32_t>(BGcapacity(old_file)) / 50;
    if (s < old_size) s = old_size;
    if (s > old_size + MAX_GROWTH) s = old_size + MAX_GROWTH;
    if (s > MAX_SIZE) s = MAX_SIZE;
    if (s < MIN_SIZE) s = MIN_SIZE;
    return s;
}

// Creates the mappings of the old file in the new one, in the same order so
// that they keep their numbers, and "Sets" after them when it is missing and
// the directory has room for it (a full directory worked without it).
// Returns (old number, new number) of each mapping in directory order.
std::vector<std::pair<int, int>> copy_directory(BL* names, int count) {
    std::vector<std::pair<int, int>> numbers;
    unsigned name_bytes = 0;
    BLrewind(names);
    for (int i = 0; i < count; ++i) {
        std::string name = BLstr(names);
        int old_number = BGmapnum(st.old_file, name);
        numbers.emplace_back(old_number, BGcreat_m(st.new_file, name));
        name_bytes += static_cast<unsigned>(name.size()) + 1;
    }
    std::string sets = BG_SETS_MAPPING;
    constexpr unsigned DIRECTORY_ROOM = 500;  // 508 bytes less the two area sizes
    if (BGmapnum(st.new_file, sets) == 0 && count < BG_MAX_MAPPINGS &&
        name_bytes + sets.size() + 1 <= DIRECTORY_ROOM)
        BGcreat_m(st.new_file, sets);
    return numbers;
}

// Copies every pair of the mapping at `first` in the directory order, with
// each base form's pairs of the mappings after it: a base form's records go
// in together, as they were usually added, so that they share its copy in
// its home block and a full file fits again at its own size.  A base form
// that an earlier mapping has went in with that one.  Each pair keeps its
// own flags, automatic and aged: a rebuild changes no stored data.
//
// The file the image walk reads comes from it; any other (one with damage)
// is listed by the engine, which meets the damage as it always does.
void copy_listed(const std::vector<std::pair<int, int>>& numbers, std::size_t first, BulkFile& out) {
    // A page of base forms, and one record's annotations: a list that
    // cannot take them all would drop pairs from the rebuilt file.
    BL* bases = BLnew_growing(5000);
    BL* glosses = BLnew_growing(3000);
    std::vector<int> aged, automatic_flags;
    std::string base;
    const auto copy_record = [&](std::size_t i) {
        int automatic = 0;
        BLrenew(glosses);
        if (!BGglosses_aged(glosses, aged, st.old_file, numbers[i].first, base, automatic, &automatic_flags))
            return false;
        BLrewind(glosses);
        std::size_t j = 0;
        for (const char* g = BLstr(glosses); g; g = BLstr(glosses), ++j)
            out.add_pair(numbers[i].second, base, g, j < automatic_flags.size() ? automatic_flags[j] : 0,
                         j < aged.size() ? aged[j] : 0);
        return true;
    };
    const int mapping = numbers[first].first;
    BGbases(nullptr, st.old_file, mapping, 1);  // page afresh
    for (BLrenew(bases); BGbases(bases, st.old_file, mapping, 1) && !out.full(); BLrenew(bases)) {
        BLrewind(bases);
        for (const char* b = BLstr(bases); b && !out.full(); b = BLstr(bases)) {
            progress();
            base = b;
            bool copied = false;
            for (std::size_t i = 0; i < first && !copied; ++i)
                copied = numbers[i].first > 0 && BGexists(st.old_file, numbers[i].first, base);
            if (copied) continue;
            if (!copy_record(first)) ERreport(ER_INTERNAL, 1, "convert");
            for (std::size_t i = first + 1; i < numbers.size(); ++i)
                if (numbers[i].first > 0) copy_record(i);
        }
    }
    BLdel(glosses);
    BLdel(bases);
}

// The same from the image walk, which gives each base form's pairs without
// making its records.
void copy_image(ImageWalk& walk, const std::vector<std::pair<int, int>>& numbers, std::size_t first,
                BulkFile& out) {
    std::vector<int> order;       // the old numbers of the mappings copied along
    std::vector<int> new_number;  // and the new number of each
    std::uint16_t copied_here = 0;
    for (std::size_t i = first; i < numbers.size(); ++i) {
        if (numbers[i].first <= 0) continue;
        order.push_back(numbers[i].first);
        new_number.push_back(numbers[i].second);
        copied_here |= static_cast<std::uint16_t>(1u << numbers[i].first);
    }
    // A base form that an earlier mapping has went in with that one: the
    // walk counts it and goes on.
    std::uint16_t earlier = 0;
    for (std::size_t i = 0; i < first; ++i)
        if (numbers[i].first > 0) earlier |= static_cast<std::uint16_t>(1u << numbers[i].first);
    walk.start(numbers[first].first, copied_here, earlier);
    std::vector<WalkPair> pairs;
    for (;;) {
        const bool more = walk.next();
        for (std::size_t k = walk.skipped(); k > 0; --k) progress();
        if (!more) break;
        progress();
        if (!walk.each_pair(order, pairs)) ERfatal(ER_INTERNAL, 1, "convert");
        out.add_walked(walk, pairs, new_number);
        if (out.full()) return;
    }
}

// The records come from `image` when the old file is one it reads (one with
// no damage), else from the engine's listings.
void copy_mapping(const std::vector<std::pair<int, int>>& numbers, std::size_t first, BulkFile& out,
                  ImageWalk* image) {
    if (image) return copy_image(*image, numbers, first, out);
    copy_listed(numbers, first, out);
}

// A computed size that the records turn out not to fit is tried again,
// larger, up to the format's limit, before the user is told anything.
std::uint32_t larger(std::uint32_t size) {
    std::uint32_t next = size + std::max<std::uint32_t>(size / 4, MAX_GROWTH);
    next = (next + K - 1) / K * K;
    return next > MAX_SIZE ? MAX_SIZE : next;
}

// Builds the new file at `size` from the old file's records.  With `retry`,
// the size to try next, records that do not fit are said to, the file is
// dropped and false returned; without, they end the program with a report
// of what to do instead, with nothing changed.
bool build_new_file(BL* names, int count, std::uint32_t size, std::uint32_t retry) {
    BIunnamed(st.temporary, st.final_name, st.old_hold, false);
    BGcreate(st.temporary, size);
    st.new_file = BGopen(st.temporary, "r+");
    st.stage = 3;
    // The temporary file is quorel's own: no fullness warnings about it,
    // and when even the largest file cannot take the records, the user
    // learns what to do instead.
    if (size >= MAX_SIZE)
        BGfull_report(st.new_file,
                      ERformat("%s has outgrown one EKL file: its records do not fit even in %luK.  "
                               "Nothing was changed.  Split its mappings over several EKL files "
                               "(export them with pontak, import each part with dromin into a file "
                               "of its own).",
                               st.name.c_str(), static_cast<unsigned long>(MAX_SIZE / K)));
    else
        BGfull_report(st.new_file,
                      ERformat("The records of %s do not fit in %luK.  Nothing was changed.  "
                               "Give a larger size with -k, or none to have it computed.",
                               st.name.c_str(), static_cast<unsigned long>(size / K)));

    auto numbers = copy_directory(names, count);
    BulkFile out(st.new_file);
    if (retry) out.tell_when_full();
    if (st.image) out.expect_ids();  // its numbers of texts are one to one
    for (std::size_t i = 0; i < numbers.size() && !out.full(); ++i)
        if (numbers[i].first > 0) copy_mapping(numbers, i, out, st.image.get());
    if (out.full()) {
        ERreport(ER_NOTICE, 1,
                 ERformat("The records of %s do not fit in %luK; trying %luK.", st.name.c_str(),
                          static_cast<unsigned long>(size / K), static_cast<unsigned long>(retry / K)));
        st.stage = 2;
        close_handle(st.new_file);  // never complete: nothing of it is left
        st.to_mark = PROGRESS_EVERY;  // the marks count the next try's base forms
        return false;
    }
    out.finish();
    return true;
}

[[noreturn]] void io_error(const std::string& name) {
    ERfatal(ER_FATAL_FILE, 410, ERformat("I/O error on: %s", name.c_str()));
}

// Copies the old file byte for byte to the backup.  A partial backup is
// removed by the clean-up.
void copy_file(const std::string& from, const std::string& to) {
    st.backup_partial = true;
    switch (FHcopy(from, to)) {
    case FHcopied::done:
        st.backup_partial = false;
        return;
    case FHcopied::opened_nothing:
        st.backup_partial = false;  // a backup already there is not ours to remove
        ERfatal(ER_FATAL_FILE, 406, ERformat("Can't open %s", from.c_str()));
    case FHcopied::created_nothing:
        ERfatal(ER_FATAL_FILE, 403, ERformat("Can't open (can't create) %s", to.c_str()));
    case FHcopied::read_failed:
        io_error(from);
    case FHcopied::no_space:
        ERfatal(ER_FATAL, 408, ERformat("Insufficient disk space for %s", to.c_str()));
    case FHcopied::write_failed:
        io_error(to);
    }
}

// The new file's bytes as a close would put them back: its last changes
// taken out of the cache (it stays a file without a name), its blocks where
// the block layer holds them, for as long as the file stays open.
std::vector<platform::Piece> new_file_pieces(std::uint32_t size) {
    BGflush(st.new_file);
    const int entry = BIopen(st.temporary, "EKL", "r", BG_BLOCK_SIZE);  // the one open already
    // As BGcreate made them: a part block is none.
    std::size_t left = std::size_t{size / BG_BLOCK_SIZE} * BG_BLOCK_SIZE;
    std::vector<platform::Piece> pieces;
    for (const std::span<const unsigned char> part : BIcontents(entry)) {
        const std::size_t n = std::min(part.size(), left);
        if (n > 0) pieces.push_back({part.data(), n});
        left -= n;
    }
    return pieces;
}

// The new file never becomes complete: closing it drops it.
void drop_new_file() {
    st.stage = 2;
    close_handle(st.new_file);
}

// The report of a new file that could not be put under its name (or beside
// it), as a close that puts one back gives it: the old file stays.
[[noreturn]] void not_replaced(int error) {
    if (error == platform::ERROR_DISK_FULL)
        ERfatal(ER_FATAL, 408, ERformat("Insufficient disk space for %s", st.final_name.c_str()));
    io_error(st.final_name);
}

// Puts the finished new file in place and keeps the old one as the backup,
// which is there before the new file takes the name.  The new file is held
// before it takes the name, so that no other program can come in between.
//
// The old file with no other name becomes the backup itself (no copy, no
// room taken twice): the new file is written under the backup's name, and
// one exchange of the two names then makes it the file and the old one the
// backup.  At no moment is the old file under both names, so nothing can
// be left for the next run to clear.  Where the file system cannot exchange
// names, the old file gets the backup's name as a second name first (or a
// copy, without hard links), and the new file then takes the name by a
// rename; a kill in between leaves the backup as a second name of the
// file, which the next run removes.
void replace_file(std::uint32_t size) {
    if (!has_extension(st.name)) {
        // The new file takes the name with ".ekl", and the old one then
        // becomes the backup, so no name is ever left empty of the user's data.
        BIunnamed(st.temporary, st.final_name, st.old_hold, true);
        st.stage = 2;
        close_handle(st.new_file);
        FHrename(st.name, st.backup);
        st.stage = 1;
        return;
    }
    if (platform::link_count(st.old_hold) != 1) {
        // A file of other names, which could change it later: the backup is
        // a copy, made before the new file replaces the old one.
        copy_file(st.name, st.backup);
        BIunnamed(st.temporary, st.final_name, st.old_hold, true);
        st.stage = 2;
        close_handle(st.new_file);
        st.stage = 1;
        return;
    }
    const std::vector<platform::Piece> pieces = new_file_pieces(size);
    const bool old_on_disk = platform::sync_file(st.old_hold);
    // Pushed to the disk here, its name with the exchange's (one push of
    // the directory for both).  What the disk did not take is not left as
    // the backup.
    const int beside = platform::replace_contents(st.backup, st.old_hold, pieces, true, false);
    if (beside < 0 && platform::last_error() == platform::ERROR_DISK_FULL) not_replaced(platform::ERROR_DISK_FULL);
    if (beside >= 0 && !platform::sync_file(beside)) {
        const int error = platform::last_error();
        platform::close_file(beside);
        platform::delete_file(st.backup);
        not_replaced(error);
    }
    if (beside >= 0 && platform::exchange_files(st.backup, st.name)) {
        st.new_hold = beside;
        drop_new_file();
        st.stage = 1;
        return;
    }
    if (beside >= 0) platform::close_file(beside);
    // The backup is made once the new file is on the disk, right before it
    // takes the name: the moment the old file has two names is kept short.
    st.new_hold = platform::replace_contents(st.final_name, st.old_hold, pieces, true, true, [old_on_disk] {
        if (!platform::link_name(st.old_hold, st.backup, old_on_disk)) copy_file(st.name, st.backup);
    });
    drop_new_file();
    if (st.new_hold < 0) not_replaced(platform::last_error());
    st.stage = 1;
}

}  // namespace

int main(int argc, char** argv) {
    program_info(argc, argv,
                 {"quorel", "1.1", USAGE,
                  "Backs up an EKL file as NAME.BAK and rebuilds it at a new size.",
                  {{"-k size", "the new size in K, 5 to 1023 (default: computed from fullness)"},
                   {"ekl-file", "the EKL file to rebuild (default extension .ekl)"}}});
    ERset_cleanup(cleanup);
    ERset_form({ER_QUESTION, show_report, nullptr});
    Options o = parse(argc, argv);
    std::fputs("\nquorel version 1.1\nMarch 1988\n", stderr);

    st.stage = 1;
    if (o.file.empty()) {
        st.name = "xxxxx.ekl";
    } else {
        st.name = o.file;
        FHdefext(st.name, ".ekl");
    }
    if (!FHaccess(st.name, "r")) PRfilename(st.name, "EKL file", ".ekl", "r");

    st.temporary = st.name;
    FHsetext(st.temporary, ".tmp");
    st.final_name = st.name;
    if (!has_extension(st.final_name)) FHsetext(st.final_name, ".ekl");
    st.backup = st.name;
    FHsetext(st.backup, ".bak");
    // The backup is overwritten, and the copy is known by the temporary
    // name while it is built: neither may be the file itself.
    if (same_name(st.temporary, st.name) || same_name(st.backup, st.name))
        ERfatal(ER_FATAL, 1,
                 ERformat("Can't rebuild %s under its own name: give it another extension first",
                          st.name.c_str()));

    std::fputs("Please wait...", stderr);
    st.line_open = true;
    BIinit();
    BGinit();
    st.to_mark = PROGRESS_EVERY;

    // The old file is replaced, so it must be one the user lets change.
    if (platform::read_only(st.name))
        ERfatal(ER_FATAL_FILE, 3606, ERformat("File is read-only: %s", st.name.c_str()));
    // Held against other programs that change EKL files, and known to be one
    // the new file can replace, before anything is done or a backup made.
    st.old_hold = BIhold(st.name);
    unsigned links = platform::link_count(st.old_hold);
    // A backup that is the file itself under a second name is what a run
    // killed between making the backup and renaming the new file leaves
    // (where names cannot be exchanged): no name of the user's, and about to
    // be made anew.  Copied onto, it would empty the file it names.
    if (links > 1 && platform::names_file(st.backup, st.old_hold) && platform::delete_file(st.backup))
        links = platform::link_count(st.old_hold);
    if (links > 1)
        ERreport(ER_WARNING, 3,
                 ERformat("Warning: %s has %u other hard link%s; they will keep the old contents",
                          st.name.c_str(), links - 1, links == 2 ? "" : "s"));
    st.old_file = BGopen(st.name, "r");
    st.stage = 2;
    BL* names = BLnew(BG_MAPNAMES_LIST);
    BG_mapnames(names, st.old_file);
    int count = BLlistlen(names);
    if (count > BG_MAX_MAPPINGS) {
        ERreport(ER_WARNING, 3, ERformat("Corrupted directory in: %s", st.name.c_str()));
        count = BG_MAX_MAPPINGS;
    }
    if (count < 1) ERfatal(ER_FATAL, 1, "Lexical file is empty, nothing done.");

    std::uint32_t size = new_size(o.size_k, st.old_file);
    st.image = read_image(st.old_file);
    // Room for the new file, and for the copy of the old one kept as the
    // backup (less what an old backup gives back when it is replaced).
    std::uint32_t need = size;
    if (has_extension(st.name)) {
        std::uint32_t old_size = FHsize(st.name), old_backup = FHsize(st.backup);
        if (old_size > old_backup) need += old_size - old_backup;
    }
    if (std::uint32_t free = FHfree_space(st.name); free < need)
        ERreport(ER_QUESTION, 3608,
                 ERformat("You might run out of disk space (%ld bytes remaining)", static_cast<long>(free)));
    const bool computed = o.size_k == 0 || static_cast<std::uint32_t>(o.size_k) * K > MAX_ASKED;
    for (;;) {
        const std::uint32_t retry = computed && size < MAX_SIZE ? larger(size) : 0;
        if (build_new_file(names, count, size, retry)) break;
        size = retry;
    }
    BLdel(names);

    replace_file(size);
    close_handle(st.old_file);
    let_go(st.old_hold);

    write_marks();
    std::fprintf(stderr, "\a\nDone.\nNew lexical file named %s.\n", st.final_name.c_str());
    std::fprintf(stderr, "Original saved as %s.\n", st.backup.c_str());
    cleanup();
    ERexit(0);
}
