// The header that begins every block of a TMC: the file, each section and many objects inside
// sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytereader.h"

struct SectionHeader {
    char m_sectionName[8] = {};
    std::uint8_t m_version[4] = {};
    std::uint32_t m_headerSize = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_count1 = 0;
    std::uint32_t m_count2 = 0;
    std::uint32_t m_count3 = 0;
    std::uint32_t m_arrOffset1 = 0;
    std::uint32_t m_arrOffset2 = 0;
    std::uint32_t m_arrOffset3 = 0;
    std::uint32_t m_reserved = 0;
    std::vector<std::uint32_t> m_offsetArr1;
    std::vector<std::uint32_t> m_offsetArr2;
    std::vector<std::uint32_t> m_offsetArr3;
    std::uint32_t m_filePos = 0;
    std::int32_t m_tableIndex = -1;
    std::int32_t m_sectionIndex = -1;

    // The name as text: up to its first NUL, all 8 characters when there is none.
    std::string Name() const;
    // Whether the name field holds `name` followed by a NUL, or exactly `name` when it has 8
    // characters.
    bool NameIs(const char* name) const;
};

// The generic tables of a header, named for what they hold in each kind of block. Outside the
// reader these are the names to use.
//
// The file's own header ("TMC"): how many section slots it has, where its table of section
// positions lies, and the position of each section by slot (0 for an empty slot; slot 0 is the
// header block itself, so its position is the header's length).
inline std::uint32_t SlotCountOf(const SectionHeader& tmcHeader) { return tmcHeader.m_count1; }
inline std::uint32_t SectionTableOf(const SectionHeader& tmcHeader) { return tmcHeader.m_arrOffset1; }
inline const std::vector<std::uint32_t>& SectionPositionsOf(const SectionHeader& tmcHeader) { return tmcHeader.m_offsetArr1; }
// "LHeader": the position and the size of each block of the companion (textures, vertices,
// indices), and where in the LHeader those two tables lie.
inline const std::vector<std::uint32_t>& BlockPositionsOf(const SectionHeader& lHeader) { return lHeader.m_offsetArr1; }
inline const std::vector<std::uint32_t>& BlockSizesOf(const SectionHeader& lHeader) { return lHeader.m_offsetArr2; }
inline std::uint32_t BlockPositionTableOf(const SectionHeader& lHeader) { return lHeader.m_arrOffset1; }
inline std::uint32_t BlockSizeTableOf(const SectionHeader& lHeader) { return lHeader.m_arrOffset2; }
// An object of "MdlGeo": where each of its subset records lies, from the object's start.
inline const std::vector<std::uint32_t>& SubsetRecordsOf(const SectionHeader& object) { return object.m_offsetArr1; }
// A node of "NodeLay": where each of its object-data records lies, from the node's start.
inline const std::vector<std::uint32_t>& ObjectDataRecordsOf(const SectionHeader& node) { return node.m_offsetArr1; }

// Reads the header at `pos` into `header` (fresh or reused), in the reader's byte order.
// Only "LHeader", "VtxLay", "IdxLay", "TTDL" and 48-byte headers carry the words and tables
// after the header size. Tables that reach past the end of the data are cut to what is there.
// With `tableBudget`, the tables together take at most that many entries, which are deducted.
void ReadSectionHeader(const ByteReader& reader, std::uint32_t pos, SectionHeader& header,
                       std::uint64_t* tableBudget = nullptr);

// Writes a 48-byte header at `cursor` of a zero-filled buffer and advances the cursor. The
// words are stored as the record holds them (native order, no swapping).
void WriteSectionHeader(const char* name, const SectionHeader& header, std::uint8_t* buffer, std::size_t& cursor);
