// The part of BI that only the engine above it uses.
#pragma once

#include <cstdint>

// A number that stays the same for as long as the bytes of the entry's file
// change only through that entry alone: it moves on when BIcreate empties the
// file and with every write while another entry names the same file.  The
// engine keeps what it has learnt of a block's contents for as long as it
// stays the same.
std::uint32_t BIversion(int index);

// The bytes the entry's file has: as the file was opened, with what was
// written through it since.
std::uint64_t BIlength(int index);

// The quick transfer the engine tries first: BIpoke writes a 512-byte block
// that is in memory already, as BIwrite would, or returns false for BIwrite
// to do it (and report what fails).
bool BIpoke(const void* buffer, int index, unsigned block);

// Whether the entry was opened "r": nothing written through it reaches the
// file.
bool BIread_only(int index);

// Changes a 512-byte block in memory only, for the rest of the run: what an
// entry opened "r" reads back after the engine repaired it.  The file never
// gets it.
void BIkeep(const void* buffer, int index, unsigned block);

// Whether another open entry names the same file (and shares its bytes).
bool BIshared(int index);

// Whether the entry's file lives in memory only and has not been marked
// complete (BIunnamed): whatever ends the program drops it, so nothing
// written into its bytes can reach a disk before it is marked complete.
bool BIscratch(int index);

// A block changed in place: the engine may change the bytes BIlook gave of
// an entry that may also write them and is the only one naming its file
// (BIlook tells).  The changes count as written, as by BIpoke, only once
// BImark says so; until then the engine keeps the bytes as they were, and
// puts them back before anything else may see them.
void BImark(int index, unsigned block);

// A function BIcloseall runs first, while every entry is still open: the
// engine puts back what it changed in place and has not yet written.
void BIon_closeall(void (*before)());

// What the engine asks on every miss, in one call: the bytes of a 512-byte
// block when they are in memory already and the entry may read them (null
// otherwise, and then BIread does the transfer), whether
// BIshared holds, whether the bytes may be changed in place, and
// BIversion.  The bytes stay where they are until BIcreate empties the
// file, or the last entry naming it is closed by BIclose (BIcloseall keeps
// them).
struct BIlooked {
    unsigned char* bytes = nullptr;
    bool shared = false;
    bool in_place = false;
    std::uint32_t version = 0;
};
BIlooked BIlook(int index, unsigned block);

// Closes the entry and drops what was written to its file since it was
// opened or last flushed: nothing is put back, and the file stays as it was
// then (for every entry that shares its bytes).
void BIabandon(int index);
