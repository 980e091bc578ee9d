// BG capacity and statistics.  The figures are gathered once per
// opening, at the first BGcapacity or BGstats (which reads every block of the
// file through the cache), and are not refreshed by later changes.  The
// "becoming full." warning during additions is part of BGadd_pair.
#pragma once

#include <string>

// How full the home blocks are, in percent rounded down:
// (string bytes + entry bytes) * 100 / (N * 508).
int BGcapacity(int m);

// For a file a program builds for itself (quorel's temporary file): no
// "becoming full." warnings about it, and `message` (199, 301) in place of
// "FULL!!" when a string finds no room in it.
void BGfull_report(int m, const std::string& message);

// Prints the statistics report ("SIZE of EKL file ...", the REGULAR DATA,
// OVERFLOW and ALL DATA sections) on the standard output.
void BGstats(int m);
