/*
 * Reads one model info object: a fixed table of words and floats, then one entry per table 1
 * offset. InfoReader sends each run to the word or the float array while one cursor moves through
 * the file, so the order and lengths of the runs are the layout.
 */
#include "tmc/tmcreader.h"
#include "tmc/numbers.h"

namespace {
// Reads runs of words and floats in file order into two arrays.
struct InfoReader {
    ByteCursor cursor;
    std::uint32_t* words;
    float* floats;
    std::size_t nextWord = 0;
    std::size_t nextFloat = 0;
    void Words(std::size_t n)
    {
        cursor.U32s(words + nextWord, n);
        nextWord += n;
    }
    void Floats(std::size_t n)
    {
        cursor.F32s(floats + nextFloat, n);
        nextFloat += n;
    }
};
} // namespace

void TmcModel::ParseMdlInfoObj(const ByteReader& tmc, std::uint32_t pos, MdlInfoObj& object)
{
    ReadRecordHeader(tmc, pos, object);
    const std::uint64_t m = pos;
    object.m_infoShorts = {tmc.U16(m + 48), tmc.U16(m + 50)};
    object.m_objGeoIndex = tmc.I32(m + 52);
    // The runs below add up to 38 words and 32 floats, the exact sizes of the two arrays.
    // InfoReader checks no bounds, so a changed run needs a changed array.
    InfoReader r {ByteCursor(tmc, m + 56), object.m_infoWords.data(), object.m_infoFloats.data()};
    r.Words(4);
    r.Floats(1);
    r.Words(3);
    r.Words(1);
    r.Floats(1);
    r.Words(15);
    r.Floats(1);
    r.Words(11);
    r.Floats(1);
    r.Words(4);
    r.Floats(28);

    const bool gt01 = m_gameType == 0 || m_gameType == 1;
    const std::uint64_t n = TakeRecords(object.m_offsetArr1.size());
    for (std::uint64_t k = 0; k < n; ++k) {
        MdlInfoEntry entry;
        InfoReader e {ByteCursor(tmc, PositionOf(m, object.m_offsetArr1[k])), entry.m_entryWords.data(),
                      entry.m_entryFloats.data()};
        e.Words(3);
        e.Floats(1);
        // Reading through the same cursor moves the later runs 16 bytes on.
        if (gt01)
            for (auto& value : entry.m_entryValues)
                value = TruncateToU32(e.cursor.F32());
        e.Words(2);
        e.Words(3);
        e.Floats(1);
        e.Words(6);
        e.Floats(28);
        object.m_entryArr.push_back(entry);
    }
}
