// TX: line-oriented text files in a table of four slots (0 to 3).
//
// Lines end at a carriage return (a line feed right after it is skipped) or
// at a lone line feed; Ctrl-Z ends the line and the file.  Written lines end
// with carriage return and line feed.  Every line read or written is counted
// so that messages about a file can name the line.  Failures never come back
// as results: they are reported through ERreport and end the program.
//
// Output to named files, and to a standard output that is no terminal, is
// buffered: a program's exit clean-up should close its slots (or call
// TX_closeall) so that what was written reaches the disk or the reader when
// a fatal report ends the run.  A terminal gets each line as it is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Slots in the table.
constexpr int TX_SLOTS = 4;
// Writers keep their lines to at most 126 characters, so that every reader
// of these files takes them; TXgetline takes lines of any length.
constexpr int TX_LINE_SIZE = 127;
// Bytes that may be read past the end of a line seen by TXgetline_view.
constexpr std::size_t TX_VIEW_SLACK = 16;

// Marks every slot free; once at program start.
void TXinit();

// Opens a file (name null: standard input for a mode beginning with r,
// standard output otherwise) and returns its slot.  mode is "r", "w", "a",
// optionally with "+"; "wc" writes a new file that takes the name only when
// TXclose finds it complete (until then the name keeps its old file, and a
// failure or TX_closeall leaves that).  description says what the file is in messages ("SFL
// file", "control file", ...).  No free slot or a name already open:
// internal error "TXopen 1"; a standard stream with "+": "TXopen 2"; a file
// that cannot be opened: "Can't open %s" (299, 1804).  A file opened for
// reading that starts with the word-processor signature is fatal.
int TXopen(const char* name, const char* description, const char* mode);
inline int TXopen(const std::string& name, const char* description, const char* mode) {
    return TXopen(name.c_str(), description, mode);
}

// True when the slot's file starts with the signature bytes (after the
// byte-order mark of a file that has one); the read position is left where
// it was.
bool TX_isword(const char* signature, int slot);

// Reads the next line, whatever its length, into line.  1 when a line was
// read (possibly empty), 0 at the end of the file with nothing read.  A
// UTF-8 byte-order mark at the start of the file is read past.
int TXgetline(std::string& line, int slot);

// TXgetline without the copy: line shows the bytes in the slot's own buffer
// and stays valid until the next read from the slot.  The TX_VIEW_SLACK
// bytes after it may be read too (what they hold is left open), so that a
// reader can take the start of a line a word at a time.
int TXgetline_view(std::string_view& line, int slot);

// Writes the text and a carriage return and line feed.
void TXputline(std::string_view text, int slot);
// Writes head and text as one line.
void TXputline(std::string_view head, std::string_view text, int slot);
// Room for the n bytes of `lines` whole lines (each ended by a carriage
// return and line feed) at the end of the slot's buffered output, for a
// writer that puts them together in place; they count as written.  Null,
// with nothing counted, where they cannot simply be appended (the buffer is
// full, or a terminal takes each line as it comes): TXputline then.
char* TXroom(int slot, std::size_t n, long lines);
// Writes `count` lines put together elsewhere, each already ended by a
// carriage return and line feed, as that many TXputline calls between
// TXhold and TXrelease would: one record.
void TXputlines(std::string_view lines, long count, int slot);

// Lines written to the standard output between TXhold and the matching
// TXrelease reach stdio together, for a writer that puts out a record at a
// time: at TXrelease on a terminal, otherwise once a chunk of released
// records has gathered (and when the slot is closed, or every slot closed
// on the way to a fatal report).
// Output to files is buffered in any case; there both calls only count.
void TXhold(int slot);
void TXrelease(int slot);

// Copies every remaining line of source to destination.
void TXcopy(int source, int destination);

// Closes the file (flushing what was written) and frees the slot.
void TXclose(int slot);

// Reports "%s%s: %s%s (%s)" about the slot's file with code 1807: "Warning: "
// below severity 100, the message, "line N in " when with_line is set, the
// file name and the description.
void TXerror(int severity, int slot, const std::string& message, int with_line);
// The same, naming the given line.
void TXerror_at(int severity, int slot, const std::string& message, long line);

// Lines read or written so far in the slot.
long TXline(int slot);

// Checks the slot index and direction (1 reading, 2 writing, 5 index only)
// and makes the slot current; a bad one is internal error "TX".
void TXcheck(int slot, int need);

// Reports the failure of the current slot: "Insufficient disk space" when the
// disk was found full, otherwise "I/O error on: %s".
void TX_ioerror();

// Flushes and closes the stream of every open slot; the slots stay in use.
// Used on the way to a fatal report.
void TX_closeall();
