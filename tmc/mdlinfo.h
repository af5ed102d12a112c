// Model info objects: per geometry object, a list of entries of integers and floats. Nothing
// in the tools interprets them; they are kept so the model holds every section it knows.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tmc/sectionheader.h"

struct MdlInfoEntry {
    std::array<std::uint32_t, 14> m_entryWords {}; // the words of the entry, in file order
    std::array<float, 30> m_entryFloats {};        // the floats of the entry, in file order
    // Four floats kept without their fraction; game types 0 and 1 only.
    std::array<std::uint32_t, 4> m_entryValues {};
};

struct MdlInfoObj : SectionHeader {
    std::array<std::uint16_t, 2> m_infoShorts {};
    std::int32_t m_objGeoIndex = 0;             // the geometry object the info belongs to
    std::array<std::uint32_t, 38> m_infoWords {}; // the words of the object table, in file order
    std::array<float, 32> m_infoFloats {};        // its floats, in file order
    std::vector<MdlInfoEntry> m_entryArr;
};
