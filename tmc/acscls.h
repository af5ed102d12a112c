// Physics and collision sets.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct AcsCls : SectionHeader {
};
