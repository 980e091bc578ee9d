// The reader's side of the bundle grammar: reads a whole EKX text with
// EKskip and moves the field cursor after each event, so that the field
// classes of the grammar mean "in model order" and "out of model order".
// Field texts are dropped as they are read, set-aside fields at the end of
// each bundle.  Structure errors are reported by the reader; the scan goes
// on when the program's report form lets it.
#pragma once

#include <string>

// Called with each field read and its event (0 for a field in error), when given.
using EKscan_fn = void (*)(const std::string& marker, int event);

void EKscan(int slot, EKscan_fn on_field = nullptr);
