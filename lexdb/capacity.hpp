// BG capacity and statistics.  The figures are gathered once per
// opening, at the first BGcapacity or BGstats (which reads every block of the
// file through the cache), and are not refreshed by later changes.  The
// "becoming full." warning during additions is part of BGadd_pair.
#pragma once

// How full the home blocks are, in percent rounded down:
// (string bytes + entry bytes) * 100 / (N * 508).
int BGcapacity(int m);

// Prints the statistics report ("SIZE of EKL file ...", the REGULAR DATA,
// OVERFLOW and ALL DATA sections) on the standard output.
void BGstats(int m);
