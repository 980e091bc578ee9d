// BG, the EKL engine: files, handles and the directory of mappings.
//
// An EKL file is a fixed-size hash file of 512-byte blocks: block 0 is the
// directory (mapping names, the sizes N and OV), blocks 1..N the home blocks
// that the string hash selects, N+1..N+OV the overflow blocks.  A program
// refers to an open file by its EKL handle (0 to 7) and to a mapping by its
// number (1 to 15), the position of its name in the directory.
//
// Blocks live in one process-wide direct-mapped cache (56 slots, or 40 in the
// lexdb40 build that kelvor and sarvel link) and reach the file only when
// BGclose or BGflush puts them back, as one whole new file that replaces the
// old one (see block_file.hpp): a program killed or stopped by a full disk
// leaves the complete old or new file.  A program that changes a file must
// therefore BGclose it at its end and in its exit clean-up.  A file opened
// for change is held exclusively until it is closed; a file opened "r" is
// never written, not even a block repaired on reading.  Nothing here returns an error: failures are reported through
// ERreport (codes 301 to 305, and those of the block file layer, 401 to 411).
//
// Not re-entrant: one single-threaded engine per process.
#pragma once

#include <cstdint>
#include <string>

#include "common/string_list.hpp"

constexpr int BG_BLOCK_SIZE = 512;
constexpr int BG_HANDLES = 8;        // EKL handles 0..7
constexpr int BG_MAX_MAPPINGS = 15;  // mapping numbers 1..15
constexpr int BG_MAX_BLOCKS = 2048;  // 1024K: block numbers fit 11 bits
constexpr int BG_MAPNAMES_LIST = 448;  // the name-list size the programs use

// Empties every cache slot and frees every handle.  Once at start, after
// BIinit.
void BGinit();

// Creates an empty EKL file of `size` bytes and leaves it closed:
// D = size / 512 - 1 data blocks, N = 4D / 5 home blocks, OV = D - N.
// 5K gives N = 7, OV = 2; 1024K gives N = 1637, OV = 410.  The caller keeps
// the size within 5K..1024K.
void BGcreate(const std::string& name, std::uint32_t size);

// Claims the name of an EKL file that this run is to create, where nothing is
// there yet (BIclaim): BGcreate then makes the file in memory, BGopen opens
// it there, and BGclose puts it under the name once BGcomplete has marked it
// whole, so that the name shows the new file only with everything the run
// put into it, and never loses a file another program made meanwhile.
// False when a file of that name is there by now: the caller goes on with
// it as with any existing file.  "File is in use by another program: %s"
// (299, 409) while another program is creating it.
bool BGclaim(const std::string& name);
// Marks the new file of BGclaim open under the handle as whole; nothing for
// any other file.
void BGcomplete(int m);

// Opens an EKL file ("r" reads only; "r+" and "w+" both read and write,
// refused for a read-only file or one that another program holds) and
// returns its handle; the same name opened twice gives the same handle (one BGclose
// closes it for both).  "Invalid EKL file: %s" (199, 305) when block 0 lacks
// the signature or the file is shorter than the blocks block 0 gives;
// internal error "BGopen" (189, 304) with 8 files open.
int BGopen(const std::string& name, const char* mode);

// Writes back the file's dirty cached blocks and closes it.  A free handle
// is ignored.
void BGclose(int m);

// Closes the file without writing anything back: every change made through
// the handle since it was opened or last flushed (BGflush) is dropped, and
// the file stays as it was then.  For a program that refuses a change the
// engine could not finish (a full file) and goes on.  A free handle is
// ignored.
void BGabandon(int m);

// Every change made so far through the handle reaches the file (by one
// replacement, as at BGclose); the file stays open and held, and the cache
// keeps what it holds, so evictions and fullness warnings come as they
// would have without it.  Nothing for a file opened "r".
void BGflush(int m);

// Adds the mapping names in directory order to the list; internal error
// "BG_mapnames" (189, 301) when the list cannot take them (use 448 bytes).
void BG_mapnames(BL* list, int m);

// The number 1..15 of the mapping named exactly `name`, or 0.
int BGmapnum(int m, const std::string& name);

// Creates a mapping and returns its number.  "Directory full in %s: Can't
// add \"%s\" mapping." (199, 301) for a 16th name or no room in block 0;
// internal error "BGcreat_m" (189, 301) when the name exists (test with
// BGmapnum first).
int BGcreat_m(int m, const std::string& name);

// The file name the handle was opened with ("" for a free handle), and its
// number of mappings.
const std::string& BGname(int m);
int BGmapcount(int m);
// The size in bytes of the file the handle has open (as it was opened,
// whatever its name leads to by now).
std::uint32_t BGsize(int m);

// The cache size this build of the engine has (56, or 40 in lexdb40).
int BGcache_slots();
