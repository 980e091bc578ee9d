// BI, the block file layer: whole-block random access to the EKL
// files through a fixed table of 8 open files, indexed 0 to 7.  A block is
// read or written whole by its number (0 to 65535); its offset is
// block * block size in 32 bits.  Every failure of open, create, read, write
// or close is reported here through ERreport and ends the program, so no
// operation returns an error.  There is no caching visible at this level:
// what BIwrite wrote, BIread reads back, also through another entry that
// names the same file.
//
// Beneath, the layer keeps each open file's bytes in memory and puts a
// changed file back when it is closed (BIclose, BIflush, and BIcloseall on
// the failure path) as a whole new file that a rename puts under the name.
// Until then the host (a file-size query, another process) sees the file as
// it was; a process killed at any moment, or stopped by a full disk, leaves
// the complete old file or the complete new one.  A full disk or a failed
// write is therefore reported by the close (or flush) that writes, and the
// old file stays.
//
// A file opened for change (any mode but "r") is held exclusively by this
// process until it is closed: another program opening it for change is
// refused at once.  Readers take no hold.  A file opened "r" is never
// written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int BI_FILES = 8;

// Marks all 8 entries free and clears the closing flag.  Called once at
// start, before any other BI or BG operation (BGinit follows it).
void BIinit();

// Creates the file with the given bytes (none: length zero), replacing an
// existing one (which keeps its permissions), and closes it again; takes no
// entry.  The name shows nothing of the new file until it is complete.
// "Can't open (can't create) %s" (299, 403), also when another program
// holds the existing file; "Insufficient disk space for %s" (199, 408).
void BIcreate(const std::string& name, const void* bytes = nullptr, std::uint32_t length = 0);
// The same with the first `given` bytes from `bytes` and zeros after them up
// to `length`: a new file that is mostly empty needs no buffer of its zeros.
void BIcreate(const std::string& name, const void* bytes, std::uint32_t given, std::uint32_t length);

// Opens the file and returns its index.  A name already open (byte for byte)
// returns that entry's index and the other arguments are ignored.  The type
// names the file kind in "Invalid %s file: %s" (199, 405), reported for a
// read ("r") or read-write (any mode but "r" and "w") open of a file that is
// missing or shorter than one block; mode "w" opens write-only without that
// test.  The file is never created here.  "Can't open %s" (299, 406) when
// the host refuses; internal error "BIopen" (189, 404) with no free entry.
// Opening for change (any mode but "r"): "File is read-only: %s" (299, 407)
// for a file without write permission bits, whoever runs the program;
// "File is in use by another program: %s" (299, 409) while another process
// holds it for change; and the checks of BIhold.  "Can't open %s" says
// why the host refused where it said ("Can't open %s (read-only file
// system)").  Every fact about the file (its size, its permission bits,
// its names) comes from the file opened, not from its name again.
int BIopen(const std::string& name, const char* type, const char* mode, int block_size);

// Holds the named file for a change that replaces it, as BIopen does for
// change, and returns the host handle that holds it (the caller's to
// close).  Refused before any work when the replacement could not be made:
// "Can't create a file in the directory of %s ..." (299, 412) when the
// directory takes no new file; "Can't change %s: it belongs to another
// user, and its directory is sticky ..." (299, 414) when the directory's
// sticky bit keeps this user from replacing another user's file.  "File is
// in use by another program: %s" (299, 409), "Can't open %s" (299, 406).
// BIopen also warns "%s has %u other hard link(s); they will keep the old
// contents" (79, 413); BIhold leaves that to the caller.
int BIhold(const std::string& name);

// Makes `name` a file that lives in memory only: BIcreate and BIopen of it
// touch no disk, and nothing ever appears under it.  Once it is marked
// `complete`, a BIclose (or BIflush) puts its bytes under `final_name` as a
// replacement of that file (with the permissions of the file `like` has
// open, -1 for none) that the process holds until BIinit; before that, and
// on the failure path, a close drops it.  Called again, it changes the
// final name and the mark.  Opening it needs a final name whose directory
// takes a new file: "Can't create a file in the directory of %s" (299, 412).
void BIunnamed(const std::string& name, const std::string& final_name, int like, bool complete);

// Claims `name`, which holds no file, for a file this run creates: from now
// on BIcreate makes it in memory, BIopen opens it there, and once BIcomplete
// has marked it whole a BIclose (or BIflush) puts it under the name, where
// the name still holds nothing, by a link that never replaces a file; the
// process then holds it as any file opened for change.  A run that ends
// before that (killed, a fatal report, a full disk) leaves the name holding
// nothing.  False, with nothing claimed, when something is there under the
// name by now: the caller goes on with it as with any existing file.
// "File is in use by another program: %s" (299, 409) while another process
// is creating a file of that name; "Can't open (can't create) %s" (299, 403)
// when something took the name before the new file could have it.  A name
// this run has claimed already gives true again.
bool BIclaim(const std::string& name);
// Marks the new file of BIclaim open in the entry as whole: its BIclose puts
// it under its name.  Nothing for any other file.
void BIcomplete(int index);

// Closes the file and frees its entry, putting back what was written through
// it.  A full disk: "Insufficient disk space for %s" (199, 408); any other
// failure: "I/O error on: %s" (299, 410).  Either way the old file stays.
void BIclose(int index);

// Puts back what was written so far through the entry, as BIclose does, and
// keeps the file open and held.  Nothing for an entry opened "r".
void BIflush(int index);

// Sets the closing flag and closes every open file, ignoring errors.  Every
// later operation on an index then ends the program silently (199, 401), so
// an exit clean-up after an I/O error stops quietly.
void BIcloseall();

// Reads block `block` into the buffer (at least block-size bytes).  A block
// at or past the end of the file: "I/O error on: %s" (299, 410), after
// BIcloseall.  A bad or free index: internal error "BI %d" (189, 411).
void BIread(void* buffer, int index, unsigned block);

// The entry's whole file as BIread reads it, without a copy: pieces in
// order, in the layer's own memory, as they stand until the next write to
// the file or the close of the entry.  For writing the file out elsewhere.
// Through an entry opened "w": "I/O error on: %s" (299, 410).
std::vector<std::span<const unsigned char>> BIcontents(int index);

// Writes block-size bytes as block `block`, extending the file when the
// block lies past its end; the file gets them at BIclose or BIflush.
// Through an entry opened "r": "I/O error on: %s" (299, 410).
void BIwrite(const void* buffer, int index, unsigned block);

