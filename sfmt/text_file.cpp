#include "sfmt/text_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if LEX_SIMD && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/file_helpers.hpp"
#include "common/report.hpp"
#include "platform/host.hpp"
#include "sfmt/line_buffer.hpp"

namespace {

constexpr char CR = 13;
constexpr char LF = 10;
constexpr char CTRL_Z = 26;
constexpr std::size_t BUFFER_SIZE = 1 << 16;
// Released records for the standard output are handed to stdio once this
// much is held (unless it is a terminal).
constexpr std::size_t STDOUT_CHUNK = 1 << 15;
// Bytes beyond the data in the input buffer that the line-end search may
// look at (they are never taken as data).
constexpr std::size_t SCAN_SLACK = 32;
static_assert(SCAN_SLACK >= TX_VIEW_SLACK, "a line seen in the buffer is followed by readable bytes");
// The first two bytes of a word-processor document.
constexpr char WORD_SIGNATURE[] = "\x31\xBE";
// The UTF-8 byte-order mark an editor may put before the first line.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

enum class Stream { none, file, standard_input, standard_output };

struct Slot {
    bool in_use = false;
    bool open = false;        // the stream is open (TX_closeall closes it, the slot stays in use)
    Stream stream = Stream::none;
    int handle = -1;
    std::string name;
    std::string description;
    bool reading = false;
    bool writing = false;
    bool whole = false;  // mode "wc": the file takes its name only when closed complete
    long line = 0;
    // Reading: bytes [pos, len) of in are not consumed yet; consumed counts
    // the bytes taken from the file before in[0].
    // Not cleared when made: a file far shorter than the buffer, as a
    // control file is, touches only the pages its bytes are read into.
    std::unique_ptr<char[]> in;
    std::size_t in_size = 0;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::uint64_t consumed = 0;
    std::size_t text_start = 0;  // past a byte-order mark
    bool ended = false;       // end of file or Ctrl-Z met
    bool skip_lf = false;     // the last line ended with a carriage return
    std::string held;         // a line that did not lie whole in the buffer
    // Writing: bytes not yet handed to the file (for the standard output,
    // the lines held by TXhold).
    sfmt::LineBuffer out;
    int held_lines = 0;  // TXhold calls not yet released
    bool to_terminal = false;  // the standard output, read as it comes
};

struct TextFiles {
    std::array<Slot, TX_SLOTS> slots;
    int current = 0;
    bool disk_full = false;
};
TextFiles tx;

// A byte that ends a line.
inline bool ends_line(char c) { return c == CR || c == LF || c == CTRL_Z; }

// The first byte in [p, stop) that ends a line, or stop.  Reads up to
// SCAN_SLACK bytes past stop.
const char* find_line_end(const char* p, const char* stop) {
#if LEX_SIMD && defined(__SSE2__)
    // 32 bytes a round: most lines end within the first.  The bytes that end
    // a line are all at most Ctrl-Z, and text holds few others that low (a
    // tab, say): one comparison a chunk finds them all, and each one found
    // is then looked at.
    const __m128i top = _mm_set1_epi8(CTRL_Z);
    auto low = [&](const char* at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, top), top)));
    };
    for (; p < stop; p += 32) {
        for (unsigned mask = low(p) | (low(p + 16) << 16); mask; mask &= mask - 1) {
            const char* q = p + std::countr_zero(mask);
            if (q >= stop) return stop;
            if (ends_line(*q)) return q;
        }
    }
    return stop;
#else
    while (p < stop && !ends_line(*p)) ++p;
    return p;
#endif
}

void mark_failure(Slot& s) {
    tx.disk_full = false;
    if (s.stream == Stream::file && s.writing &&
        (platform::last_error() == platform::ERROR_DISK_FULL || FHfree_space(s.name) < 1))
        tx.disk_full = true;
}

// Writes to the standard output through stdio.
void put_stdout(const char* p, std::size_t n) {
#if defined(__GLIBC__)
    fwrite_unlocked(p, 1, n, stdout);
#else
    std::fwrite(p, 1, n, stdout);
#endif
}

// Hands the buffered output to the file; false when the file refused it.
bool flush_out(Slot& s) {
    if (s.out.empty()) return true;
    if (!s.open) {
        s.out.clear();
        return true;
    }
    if (s.stream == Stream::standard_output) {
        put_stdout(s.out.data(), s.out.size());
        s.out.clear();
        // However stdio buffers it, a terminal shows what was handed on.
        if (s.to_terminal) std::fflush(stdout);
        return !std::ferror(stdout);
    }
    const char* p = s.out.data();
    std::size_t left = s.out.size();
    bool ok = true;
    while (left > 0) {
        long n = platform::write_file(s.handle, p, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // What could not be written is dropped, so that a clean-up that closes
    // the file does not meet the same failure again.
    s.out.clear();
    return ok;
}

// Reads more of the file into the input buffer.  keep: append to what is
// there (for a look at the start of the file) instead of starting afresh.
// False at the end of the file.
bool refill(Slot& s, bool keep = false) {
    if (!s.open) return false;
    if (!keep) {
        s.consumed += s.len;
        s.pos = s.len = 0;
    }
    if (s.in_size < BUFFER_SIZE + SCAN_SLACK) {
        s.in = std::make_unique_for_overwrite<char[]>(BUFFER_SIZE + SCAN_SLACK);
        s.in_size = BUFFER_SIZE + SCAN_SLACK;
    }
    if (s.len == BUFFER_SIZE) return false;
    std::size_t got = 0;
    if (s.stream == Stream::file) {
        long n = platform::read_file(s.handle, s.in.get() + s.len, BUFFER_SIZE - s.len);
        if (n < 0) {
            tx.current = static_cast<int>(&s - tx.slots.data());
            tx.disk_full = false;
            TX_ioerror();
            return false;
        }
        got = static_cast<std::size_t>(n);
    } else {
        // The standard input is shared with the console prompts, so it is
        // taken a line at a time through stdio, never read ahead.
        while (s.len + got < BUFFER_SIZE) {
            int c = std::getc(stdin);
            if (c == EOF) break;
            s.in[s.len + got++] = static_cast<char>(c);
            if (c == LF || c == CR || c == CTRL_Z) break;
        }
        if (got == 0 && std::ferror(stdin)) {
            tx.current = static_cast<int>(&s - tx.slots.data());
            tx.disk_full = false;
            TX_ioerror();
            return false;
        }
    }
    s.len += got;
    // The line-end search looks past the data; it never takes what it finds
    // there, but it reads defined bytes.
    std::memset(s.in.get() + s.len, 0, SCAN_SLACK);
    return got > 0;
}

// finish: a file of mode "wc" that was written completely takes its name;
// otherwise (a failure, or closing everything after one) it is dropped.
void close_stream(Slot& s, bool& ok, bool finish) {
    if (!s.open) return;
    if (s.writing && !flush_out(s)) ok = false;
    if (s.stream == Stream::file) {
        if (s.whole && ok && finish && !platform::put_in_place(s.handle)) ok = false;
        if (!platform::close_file(s.handle)) ok = false;
    } else if (s.stream == Stream::standard_output) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) ok = false;
    }
    s.open = false;
    s.handle = -1;
}

bool open_named(Slot& s, const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        s.handle = platform::open_file(s.name, update ? platform::Access::read_write
                                                      : platform::Access::read);
        break;
    case 'w':
        s.whole = mode[1] == 'c';
        s.handle = s.whole ? platform::create_unnamed(s.name) : platform::create_file(s.name);
        break;
    case 'a': {
        s.handle = platform::open_file(s.name, update ? platform::Access::read_write
                                                      : platform::Access::write);
        if (s.handle < 0) {
            s.handle = platform::create_file(s.name);
        } else {
            platform::DirEntry entry;
            if (platform::find_entry(s.name, entry)) platform::seek_file(s.handle, entry.size);
        }
        break;
    }
    default:
        s.handle = -1;
    }
    return s.handle >= 0;
}

}  // namespace

void TXinit() {
    for (Slot& s : tx.slots) s = Slot{};
    tx.current = 0;
    tx.disk_full = false;
}

int TXopen(const char* name, const char* description, const char* mode) {
    int free_slot = -1;
    bool duplicate = false;
    // Every open slot is compared, not only those before the free one: the
    // same file open twice would have one slot overwrite the other.
    for (int i = 0; i < TX_SLOTS; ++i) {
        const Slot& s = tx.slots[i];
        if (!s.in_use) {
            if (free_slot < 0) free_slot = i;
        } else if (name && s.stream == Stream::file && s.name == name) {
            duplicate = true;
        }
    }
    if (free_slot < 0 || duplicate) ERfatal(ER_INTERNAL, 1801, "TXopen 1");
    Slot& s = tx.slots[free_slot];
    s = Slot{};
    s.description = description ? description : "";
    const bool update = std::strchr(mode, '+') != nullptr;
    if (!name) {
        if (update) ERfatal(ER_INTERNAL, 1802, "TXopen 2");
        s.stream = mode[0] == 'r' ? Stream::standard_input : Stream::standard_output;
        s.name = mode[0] == 'r' ? "standard input" : "standard output";
        s.to_terminal = s.stream == Stream::standard_output && platform::output_is_terminal();
    } else {
        s.name = name;
        s.stream = Stream::file;
        if (!open_named(s, mode)) {
            ERreport(ER_FATAL_FILE, 1804, ERformat("Can't open %s", s.name.c_str()));
            s = Slot{};
            return -1;
        }
    }
    s.in_use = true;
    s.open = true;
    s.reading = mode[0] == 'r' || update;
    s.writing = mode[0] == 'w' || mode[0] == 'a' || update;
    s.line = 0;
    if (s.reading && TX_isword(WORD_SIGNATURE, free_slot))
        TXerror(ER_FATAL, free_slot, "Error: Word document file", 0);
    // A byte-order mark says how the file is encoded; it is no part of the
    // first line, and a signature looked for is looked for after it.
    if (s.reading && TX_isword(BYTE_ORDER_MARK, free_slot)) s.pos = s.text_start = sizeof BYTE_ORDER_MARK - 1;
    return free_slot;
}

bool TX_isword(const char* signature, int slot) {
    TXcheck(slot, 1);
    Slot& s = tx.slots[slot];
    const std::size_t n = std::strlen(signature);
    if (n == 0) return true;
    const std::size_t at = s.text_start;
    if (s.consumed == 0) {
        // The start of the file is still in the buffer: look without moving.
        while (s.len < at + n && refill(s, true)) {
        }
        return s.len >= at + n && std::memcmp(s.in.get() + at, signature, n) == 0;
    }
    if (s.stream != Stream::file) return false;
    // Far into the file: read the start directly and come back.
    const std::uint64_t here = s.consumed + s.len;
    std::vector<char> start(n);
    bool same = platform::seek_file(s.handle, at) &&
                platform::read_file(s.handle, start.data(), n) == static_cast<long>(n) &&
                std::memcmp(start.data(), signature, n) == 0;
    platform::seek_file(s.handle, static_cast<std::uint32_t>(here));
    return same;
}

namespace {

// TXgetline_view for every line that does not lie whole in the buffer with
// the byte after its end: the line feed of a pair split between two reads,
// a line across the end of the buffer, the end of the file.
[[gnu::noinline]] int getline_slow(std::string_view& line, int slot) {
    Slot& s = tx.slots[slot];
    line = {};
    if (s.ended) return 0;
    if (s.skip_lf) {
        // The line feed of a carriage return and line feed pair; any other
        // byte after a lone carriage return belongs to this line.
        s.skip_lf = false;
        if ((s.pos < s.len || refill(s)) && s.in[s.pos] == LF) ++s.pos;
    }
    int end = -1;  // the byte that ended the line, -1 for the end of the file
    const char* p = s.in.get() + s.pos;
    const char* stop = s.in.get() + s.len;
    const char* q = s.pos < s.len ? find_line_end(p, stop) : stop;
    if (q < stop) {
        // The whole line is in the buffer: hand it out where it lies.
        line = std::string_view(p, static_cast<std::size_t>(q - p));
        s.pos += line.size() + 1;
        const char c = *q;
        if (c == CR) {
            // A line feed already in the buffer is taken at once.
            if (q + 1 == stop)
                s.skip_lf = true;
            else if (q[1] == LF)
                ++s.pos;
            return 1;
        }
        if (c == LF) return 1;
        s.ended = true;
        return line.empty() ? 0 : 1;
    } else {
        // A line of any length is put together at the start of held, which
        // is kept TX_VIEW_SLACK bytes longer than the line.
        std::string& held = s.held;
        std::size_t kept = 0;
        for (;;) {
            if (s.pos == s.len && !refill(s)) break;
            p = s.in.get() + s.pos;
            stop = s.in.get() + s.len;
            q = find_line_end(p, stop);
            const std::size_t n = static_cast<std::size_t>(q - p);
            if (held.size() < kept + n + TX_VIEW_SLACK) held.resize(kept + n + TX_VIEW_SLACK);
            if (n) std::memcpy(held.data() + kept, p, n);
            kept += n;
            s.pos += n;
            if (q < stop) {
                end = static_cast<unsigned char>(*q);
                ++s.pos;
                break;
            }
        }
        if (held.size() < TX_VIEW_SLACK) held.resize(TX_VIEW_SLACK);
        line = std::string_view(held.data(), kept);
    }
    if (end == CR) {
        s.skip_lf = true;
    } else if (end == CTRL_Z || end < 0) {
        s.ended = true;
        if (line.empty()) return 0;
    }
    return 1;
}

}  // namespace

int TXgetline_view(std::string_view& line, int slot) {
    // A slot that reads is in use: it is cleared whole when freed.
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(TX_SLOTS) || !tx.slots[slot].reading)
        TXcheck(slot, 1);
    tx.current = slot;
    Slot& s = tx.slots[slot];
    ++s.line;
    if (!s.ended && !s.skip_lf) {
        // Most lines lie whole in the buffer with the byte after their end,
        // so that a carriage return and line feed are taken in one step.
        // (With nothing left in the buffer the end found is stop, and the
        // slow path reads on.)
        const char* p = s.in.get() + s.pos;
        const char* stop = s.in.get() + s.len;
        const char* q = find_line_end(p, stop);
        const std::size_t n = static_cast<std::size_t>(q - p);
        if (q + 1 < stop && *q != CTRL_Z) {
            line = std::string_view(p, n);
            s.pos += n + 1 + (*q == CR && q[1] == LF);
            return 1;
        }
    }
    return getline_slow(line, slot);
}

int TXgetline(std::string& line, int slot) {
    std::string_view view;
    int got = TXgetline_view(view, slot);
    line.assign(view.data(), view.size());
    return got;
}

void TXputline(std::string_view text, int slot) { TXputline(std::string_view(), text, slot); }

// TXputline and TXputlines for lines that cannot simply be appended: a
// closed file, a full buffer, or the standard output taking each line as it
// comes.  add(out) appends the n bytes.
template <typename Add>
[[gnu::noinline]] void put_slow(Slot& s, std::size_t n, Add add) {
    if (!s.open) return;
    if (s.out.size() + n > BUFFER_SIZE && !flush_out(s)) {
        mark_failure(s);
        TX_ioerror();
        return;
    }
    add(s.out);
    // A line to a terminal goes on at once unless held.
    if ((s.out.size() >= BUFFER_SIZE || (s.to_terminal && s.held_lines == 0)) && !flush_out(s)) {
        mark_failure(s);
        TX_ioerror();
    }
}

// The slot that `lines` more lines are written to, counted.
inline Slot& writing_slot(int slot, long lines) {
    // A slot that writes is in use: it is cleared whole when freed.
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(TX_SLOTS) || !tx.slots[slot].writing)
        TXcheck(slot, 2);
    tx.current = slot;
    Slot& s = tx.slots[slot];
    s.line += lines;
    return s;
}

// The usual n bytes go into the buffer and stay there.
inline bool goes_into_buffer(const Slot& s, std::size_t n) {
    return s.open && s.out.size() + n < BUFFER_SIZE && (!s.to_terminal || s.held_lines > 0);
}

void TXputline(std::string_view head, std::string_view text, int slot) {
    const std::size_t n = head.size() + text.size() + 2;
    Slot& s = writing_slot(slot, 1);
    if (goes_into_buffer(s, n)) {
        s.out.add_line(head, text);
        return;
    }
    put_slow(s, n, [&](sfmt::LineBuffer& out) { out.add_line(head, text); });
}

char* TXroom(int slot, std::size_t n, long lines) {
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(TX_SLOTS) || !tx.slots[slot].writing)
        TXcheck(slot, 2);
    Slot& s = tx.slots[slot];
    if (!goes_into_buffer(s, n)) return nullptr;
    s.line += lines;
    return s.out.append(n);
}

// What TXrelease does once the slot's last hold has ended.
void released(Slot& s) {
    if (s.held_lines > 0 || s.stream != Stream::standard_output) return;
    // A terminal shows each record as it is released.  A file or pipe
    // behind stdio gets whole records in chunks of at least stdio's own
    // buffer, which stdio then writes without copying them.
    if (!s.to_terminal && s.out.size() < STDOUT_CHUNK) return;
    if (!flush_out(s)) {
        mark_failure(s);
        TX_ioerror();
    }
}

void TXputlines(std::string_view lines, long count, int slot) {
    Slot& s = writing_slot(slot, count);
    if (lines.empty()) return;
    // Held while they go in, then released: one record.
    ++s.held_lines;
    if (goes_into_buffer(s, lines.size()))
        s.out.add_lines(lines);
    else
        put_slow(s, lines.size(), [&](sfmt::LineBuffer& out) { out.add_lines(lines); });
    --s.held_lines;
    released(s);
}

void TXhold(int slot) {
    TXcheck(slot, 2);
    ++tx.slots[slot].held_lines;
}

void TXrelease(int slot) {
    TXcheck(slot, 2);
    Slot& s = tx.slots[slot];
    if (s.held_lines > 0) --s.held_lines;
    released(s);
}

void TXcopy(int source, int destination) {
    std::string line;
    while (TXgetline(line, source)) TXputline(line, destination);
}

void TXclose(int slot) {
    TXcheck(slot, 5);
    Slot& s = tx.slots[slot];
    bool ok = true;
    close_stream(s, ok, true);
    if (!ok) {
        mark_failure(s);
        TX_ioerror();
    }
    s = Slot{};
}

namespace {

void report_at(int severity, const Slot& s, const std::string& message, const std::string& where) {
    ERreport(severity, 1807,
             ERformat("%s%s: %s%s (%s)", severity < ER_QUESTION ? "Warning: " : "", message.c_str(),
                      where.c_str(), s.name.c_str(), s.description.c_str()));
}

const Slot& reported_slot(int slot) { return tx.slots[slot >= 0 && slot < TX_SLOTS ? slot : 0]; }

}  // namespace

void TXerror(int severity, int slot, const std::string& message, int with_line) {
    const Slot& s = reported_slot(slot);
    report_at(severity, s, message, with_line ? ERformat("line %ld in ", s.line) : std::string());
}

void TXerror_at(int severity, int slot, const std::string& message, long line) {
    report_at(severity, reported_slot(slot), message, ERformat("line %ld in ", line));
}

long TXline(int slot) {
    TXcheck(slot, 5);
    return tx.slots[slot].line;
}

void TXcheck(int slot, int need) {
    bool ok = slot >= 0 && slot < TX_SLOTS && tx.slots[slot].in_use;
    if (ok && need == 1) ok = tx.slots[slot].reading;
    if (ok && need == 2) ok = tx.slots[slot].writing;
    if (!ok) {
        TX_closeall();
        ERfatal(ER_INTERNAL, 1809, "TX");
    }
    tx.current = slot;
}

void TX_ioerror() {
    if (tx.disk_full) {
        ERreport(ER_FATAL, 1803,
                 ERformat("Insufficient disk space for %s", tx.slots[tx.current].name.c_str()));
        return;
    }
    const std::string name = tx.slots[tx.current].name;
    TX_closeall();
    ERreport(ER_FATAL_FILE, 1810, ERformat("I/O error on: %s", name.c_str()));
}

void TX_closeall() {
    for (Slot& s : tx.slots) {
        if (!s.in_use) continue;
        bool ok = true;
        close_stream(s, ok, false);
    }
}
