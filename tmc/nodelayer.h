// The skeleton: node objects, hierarchy, global and bone-offset matrices.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct NodeLayer : SectionHeader {
};

struct HieLayer : SectionHeader {
};

struct MatrixData : SectionHeader {
};
