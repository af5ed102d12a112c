/*
 * Reads and writes the header that begins a TMC block and compares its eight-byte name field,
 * which need not end in a NUL. Reading takes the short fields first; the header size and the name
 * just read then decide whether the remaining words and the offset tables follow. Each table is
 * clamped to the data and to a budget that the tables share. Writing emits the 48 header bytes
 * only, not the tables.
 */
#include "tmc/sectionheader.h"

#include <cstring>

std::string SectionHeader::Name() const
{
    std::size_t len = 0;
    while (len < sizeof(m_sectionName) && m_sectionName[len] != 0)
        ++len;
    return std::string(m_sectionName, len);
}

bool SectionHeader::NameIs(const char* name) const
{
    std::size_t len = std::strlen(name);
    // Leaving here for a longer name keeps the memcmp and the index below within the eight bytes.
    if (len > sizeof(m_sectionName))
        return false;
    if (std::memcmp(m_sectionName, name, len) != 0)
        return false;
    // A matching prefix is not enough: "TTD" against a stored "TTDM" finds 'M' at index 3 and
    // fails.
    return len == sizeof(m_sectionName) || m_sectionName[len] == 0;
}

static void ReadTable(const ByteReader& reader, std::uint64_t pos, std::uint32_t count, std::vector<std::uint32_t>& table,
                      std::uint64_t* budget)
{
    // A damaged count must not size an allocation: keep only the entries the data can hold.
    std::uint64_t n = reader.Fit(pos, count, 4);
    if (n < count)
        reader.MarkOverrun();
    // With a budget of 10, tables of 6, 6 and 2 entries get 6, 4 and 0. Only a cut forced by the
    // data marks an overrun.
    if (budget) {
        n = n < *budget ? n : *budget;
        *budget -= n;
    }
    table.resize(static_cast<std::size_t>(n));
    reader.U32s(pos, table.data(), table.size());
}

void ReadSectionHeader(const ByteReader& reader, std::uint32_t pos, SectionHeader& header, std::uint64_t* tableBudget)
{
    reader.Read(pos, header.m_sectionName, 8);
    reader.Read(pos + 8ull, header.m_version, 4);
    header.m_headerSize = reader.U32(pos + 12ull);
    header.m_filePos = pos;

    bool full = header.m_headerSize == 48 || header.NameIs("LHeader") || header.NameIs("VtxLay") ||
                header.NameIs("IdxLay") || header.NameIs("TTDL");
    if (!full)
        return;

    std::uint64_t p = pos;
    header.m_size = reader.U32(p + 16);
    header.m_count1 = reader.U32(p + 20);
    header.m_count2 = reader.U32(p + 24);
    header.m_count3 = reader.U32(p + 28);
    header.m_arrOffset1 = reader.U32(p + 32);
    header.m_arrOffset2 = reader.U32(p + 36);
    header.m_arrOffset3 = reader.U32(p + 40);
    header.m_reserved = reader.U32(p + 44);

    header.m_offsetArr1.clear();
    header.m_offsetArr2.clear();
    header.m_offsetArr3.clear();
    if (header.m_count1 != 0 && header.m_arrOffset1 != 0)
        ReadTable(reader, p + header.m_arrOffset1, header.m_count1, header.m_offsetArr1, tableBudget);
    // The second table runs parallel to the first, so m_count1 sizes it too; m_count2 sizes no
    // table.
    if (header.m_count1 != 0 && header.m_arrOffset2 != 0)
        ReadTable(reader, p + header.m_arrOffset2, header.m_count1, header.m_offsetArr2, tableBudget);
    if (header.m_count3 != 0 && header.m_arrOffset3 != 0)
        ReadTable(reader, p + header.m_arrOffset3, header.m_count3, header.m_offsetArr3, tableBudget);
}

void WriteSectionHeader(const char* name, const SectionHeader& header, std::uint8_t* buffer, std::size_t& cursor)
{
    std::uint8_t* out = buffer + cursor;
    std::size_t len = std::strlen(name);
    // A name shorter than eight characters is not padded here; the zero-filled buffer supplies its
    // NULs.
    std::memcpy(out, name, len < 8 ? len : 8);
    const std::uint8_t version[4] = {0x00, 0x00, 0x01, 0x01};
    std::memcpy(out + 8, version, 4);
    const std::uint32_t words[9] = {header.m_headerSize, header.m_size,       header.m_count1,
                                    header.m_count2,     header.m_count3,     header.m_arrOffset1,
                                    header.m_arrOffset2, header.m_arrOffset3, header.m_reserved};
    std::memcpy(out + 12, words, sizeof(words));
    cursor += 48;
}
