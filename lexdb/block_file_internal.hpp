// The part of BI that only the engine above it uses.
#pragma once

#include <cstdint>

// A number that stays the same for as long as the bytes of the entry's file
// change only through that entry alone: it moves on when BIcreate empties the
// file and with every write while another entry names the same file.  The
// engine keeps what it has learnt of a block's contents for as long as it
// stays the same.
std::uint32_t BIversion(int index);
