// The whole public interface of the lexical database: the block file layer
// (BI) and the EKL engine (BG).  Programs link `lexdb` (56 cache slots) or,
// for kelvor and sarvel, `lexdb40` (40 slots).
#pragma once

#include "lexdb/block_file.hpp"
#include "lexdb/capacity.hpp"
#include "lexdb/ekl_file.hpp"
#include "lexdb/flags_sets.hpp"
#include "lexdb/records.hpp"
