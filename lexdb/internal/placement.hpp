// Where a string goes in its chain, with room for the entries that are to
// follow it there: the one rule of the engine (BGadd_pair, over blocks in
// the cache) and of the bulk fill (over blocks it holds apart), so that the
// two leave the same file.
//
// The walk goes from block to block of the string's chain, as a Chain
// reaches them.  The place is the first block that holds the string and
// has room for the entries, or, once a block holding it has been met, the
// first after that one with room for the string and the entries, which
// takes a copy of the string (so a base form's entries keep the order of
// its chain).  Where no block of the chain holds the string, the place is
// the first with room for it and the entries.  A chain that ends without
// a place grows: each block passed from its last one on has its overflow
// flag set, until an overflow block has room; when there is none left the
// file is full.
#pragma once

#include "lexdb/internal/engine_internal.hpp"

namespace bg {

// A Chain walks one string's chain a block at a time, `at` the block it is
// at (first the home block, or a block the walk may start from instead).
// Of that block it gives find() (the string's number there, 0 for none),
// string_bytes(), entry_bytes(), strings(), overflowed() and
// set_overflowed(); of the string, length().  next() moves on along the
// chain (false once it has come round), go(b) back to a block met before;
// add() adds the string to block `at` and gives its number; full() says
// that no block can take it (the program ends, or the fill when asked).
// may_meet_copy() is false when a block further on cannot hold the string
// (the Chain knows its copies, and find() names them).

// Room in block `at` for the string and `entries` entries: the bytes, and
// a number for the string, which only the first 127 strings of a block
// have (counted last, as counting may cost a walk of the string area).
template <class Chain>
inline bool room_for_string(Chain& c, int entries) {
    return c.length() < static_cast<std::size_t>(BODY) &&
           room_in(c.string_bytes(), c.entry_bytes(), static_cast<int>(c.length()) + 1, entries) &&
           c.strings() < MAX_STRINGS;
}

// The place of the string with room for `entries` more entries (block and
// the string's number there), the block the Chain is at; {0, 0} when the
// file is full.
template <class Chain>
[[gnu::always_inline]] inline Located place_in(Chain& c, int entries) {
    unsigned spare = 0;   // the first block before the string is met with room for it
    bool met = false;     // a block of the chain holds the string
    bool beyond = false;  // past the chain's last block: new overflow blocks
    while (true) {
        if (const int i = c.find()) {
            met = true;
            if (room_in(c.string_bytes(), c.entry_bytes(), 0, entries)) return {c.at, i};
        } else if (room_for_string(c, entries)) {
            if (met || beyond || !c.may_meet_copy()) break;
            if (!spare) spare = c.at;
        }
        if (!beyond && !c.overflowed()) {
            if (spare && !met) {
                c.go(spare);
                break;
            }
            beyond = true;
        }
        // Past the chain's end, every block left behind has no room: the
        // chain goes on beyond it.
        if (beyond) c.set_overflowed();
        if (!c.next()) {
            if (spare && !met && !beyond) {
                c.go(spare);
                break;
            }
            c.full();
            return {};
        }
    }
    return {c.at, c.add()};
}

}  // namespace bg
