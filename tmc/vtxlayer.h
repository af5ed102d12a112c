// Vertex and index layers: where each vertex and index buffer lies.
#pragma once

#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct BufferInfo {
};

struct VtxLayer : SectionHeader {
};

struct IdxLayer : SectionHeader {
};
