// The one rule for how many threads a piece of work runs on: the number asked for, at most 64, or
// for 0 one per core, at most 16 (beyond that the memory bandwidth, not the cores, sets the pace).
#pragma once

unsigned ThreadCountOf(unsigned requested);

// The cores the system reports, at least 1.
unsigned CoreCount();
