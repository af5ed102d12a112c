// Material colours: one record per material, indexed by a subset's m_materialIndex.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "tmc/sectionheader.h"

struct MtrColRecord {
    // Thirteen RGBA colours: 0 ambient, 1 diffuse (fourth value: transparency factor),
    // 2 specular (fourth value: shininess), 3 emissive; 4 to 12 are kept, not used.
    std::array<std::array<float, 4>, 13> m_colors {};
    std::uint32_t m_mtrColWord = 0;
    std::uint32_t m_pairCount = 0; // the number of entries of m_pairArr
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pairArr;
};

struct MtrCol : SectionHeader {
};

// The record a subset's material index names, or nullptr when there is none.
inline const MtrColRecord* MtrColOf(const std::vector<MtrColRecord>& records, std::uint32_t materialIndex)
{
    return materialIndex < records.size() ? &records[materialIndex] : nullptr;
}
