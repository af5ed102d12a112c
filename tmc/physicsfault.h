// Kinds of damage the physics-set readers meet in a broken file. Each kind is reported once
// per model, however often it occurs, and the read goes on.
#pragma once

#include <cstdint>

enum class PhysicsFault : std::uint32_t {
    kShortInfoTable,   // an info table with fewer entries than its set has members
    kBoneIndex,        // a bone index outside the node layer
    kPointIndex,       // a point or spring index outside its object
    kUnknownLevel,     // a point whose parent comes after it or lies in a loop
    kNoGlobalMatrix,   // a spring point without a global bone matrix
    kParamCount,       // a header that leaves room for a negative number of parameters
    kMissingParts,     // a hair-like object whose table cannot locate its points or springs
};
