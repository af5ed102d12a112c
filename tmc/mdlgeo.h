// Geometry objects with their vertex declarations, subsets and texture references.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct ObjGeo : SectionHeader {
};
