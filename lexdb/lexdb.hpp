// The whole public interface of the lexical database: the block file layer
// (BI), the EKL engine (BG), the image walk that reads a whole file's
// records at once and the bulk fill that writes a new file's (for quorel
// and pontak).  Programs link `lexdb` (56 cache slots) or, for kelvor and
// sarvel, `lexdb40` (40 slots), and include this header alone; the engine's
// internals are in lexdb/internal/, for its own sources and its tests.
#pragma once

#include "lexdb/block_file.hpp"
#include "lexdb/capacity.hpp"
#include "lexdb/ekl_file.hpp"
#include "lexdb/flags_sets.hpp"
#include "lexdb/image_walk.hpp"
#include "lexdb/rebuild.hpp"
#include "lexdb/records.hpp"
