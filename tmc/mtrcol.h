// Material colours.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct MtrColRecord {
};

struct MtrCol : SectionHeader {
};
