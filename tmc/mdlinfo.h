// Model info objects.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct MdlInfoObj : SectionHeader {
};
