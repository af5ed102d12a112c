/*
 * Reads the material colour section, one record per table 1 offset: 208 bytes of colours (13 times
 * 16), a word, a pair count and the pairs.
 */
#include "tmc/tmcreader.h"
#include "tmc/numbers.h"

void TmcModel::ParseMtrCol(const ByteReader& tmc, std::uint32_t pos)
{
    ReadSectionHeader(tmc, pos, m_mtrCol);
    std::uint64_t n = TakeRecords(m_mtrCol.m_offsetArr1.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t r = PositionOf(m_mtrCol.m_filePos, m_mtrCol.m_offsetArr1[i]);
        MtrColRecord record;
        for (std::size_t c = 0; c < record.m_colors.size(); ++c)
            for (std::size_t k = 0; k < 4; ++k)
                record.m_colors[c][k] = tmc.F32(r + 16 * c + 4 * k);
        record.m_mtrColWord = tmc.U32(r + 208);
        // The stored count is limited by Countable before it sizes m_pairArr, and m_pairCount
        // takes the limited value so that both agree.
        const std::uint32_t stored = tmc.U32(r + 212);
        const std::uint64_t count = Countable(tmc, r + 216, stored, 8);
        record.m_pairArr.resize(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k)
            record.m_pairArr[k] = {tmc.U32(r + 216 + 8 * k), tmc.U32(r + 220 + 8 * k)};
        record.m_pairCount = static_cast<std::uint32_t>(count);
        m_mtrColArr.push_back(std::move(record));
    }
}
