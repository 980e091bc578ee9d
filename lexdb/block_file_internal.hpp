// The part of BI that only the engine above it uses.
#pragma once

#include <cstdint>

// A number that stays the same for as long as the bytes of the entry's file
// change only through that entry alone: it moves on when BIcreate empties the
// file and with every write while another entry names the same file.  The
// engine keeps what it has learnt of a block's contents for as long as it
// stays the same.
std::uint32_t BIversion(int index);

// The quick transfers the engine tries first.  BIpeek gives the bytes of a
// 512-byte block of a file opened with that block size, when they are in
// memory already and the entry may read them; null otherwise, and then
// BIread does the transfer (and reports what fails).  The bytes stay where
// they are until BIcreate empties the file, or the last entry naming it is
// closed by BIclose (BIcloseall keeps them).  BIpoke writes such a
// block in memory, as BIwrite would, or returns false for BIwrite to do it.
const unsigned char* BIpeek(int index, unsigned block);
bool BIpoke(const void* buffer, int index, unsigned block);

// Whether another open entry names the same file (and shares its bytes).
bool BIshared(int index);
