/*
 * Checks ReadSectionHeader and WriteSectionHeader on byte buffers, without any file. A full header
 * is 48 bytes: an eight-byte name, four version bytes, then nine words for header size, block
 * size, three counts, three table positions and a reserved word. Some tests take a block from the
 * fixture builder and patch single words, others write every word by hand to reach states such as
 * a zero position or an impossible count.
 */
#include <gtest/gtest.h>

#include "fixture/builder.h"
#include "tmc/sectionheader.h"

using fixture::Block;
using fixture::Bytes;

namespace {

// Starts from a fresh SectionHeader, so a field that the reader skips shows its default value.
SectionHeader Read(const Bytes& bytes, bool bigEndian, std::uint32_t pos = 0)
{
    ByteReader reader(bytes, bigEndian);
    SectionHeader h;
    ReadSectionHeader(reader, pos, h);
    return h;
}

} // namespace

TEST(SectionHeader, ReadsWordsAndTablesInBothByteOrders)
{
    for (bool big : {false, true}) {
        Block b;
        b.name = "MdlGeo";
        // Differs from the three entries of table 2 on purpose: the length of that table follows
        // m_count1, not m_count2.
        b.count2 = 7;
        b.reserved = 9;
        b.table1 = std::vector<std::uint32_t>{0x100, 0x200, 0x300};
        b.table2 = {1, 2, 3};
        // No byte repeats, so a wrong byte order would give 0xDDCCBBAA and fail.
        b.table3 = {0xAABBCCDD};
        Bytes bytes = fixture::BuildBlock(b, big);
        SectionHeader h = Read(bytes, big);
        SCOPED_TRACE(big);
        EXPECT_EQ(h.Name(), "MdlGeo");
        EXPECT_EQ(h.m_headerSize, 48u);
        EXPECT_EQ(h.m_size, bytes.size());
        EXPECT_EQ(h.m_count1, 3u);
        EXPECT_EQ(h.m_count2, 7u);
        EXPECT_EQ(h.m_reserved, 9u);
        EXPECT_EQ(h.m_offsetArr1, (std::vector<std::uint32_t>{0x100, 0x200, 0x300}));
        EXPECT_EQ(h.m_offsetArr2, (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(h.m_offsetArr3, (std::vector<std::uint32_t>{0xAABBCCDD}));
        // The version bytes are never reversed.
        EXPECT_EQ(h.m_version[2], 1);
        EXPECT_EQ(h.m_version[3], 1);
        EXPECT_EQ(h.m_filePos, 0u);
        // A header read on its own belongs to no slot or section list, so both indices are -1.
        EXPECT_EQ(h.m_tableIndex, -1);
        EXPECT_EQ(h.m_sectionIndex, -1);
    }
    // Stored as 00 00 00 30 in a big-endian file.
    Bytes big = fixture::BuildBlock(Block {.name = "X"}, true);
    EXPECT_EQ(big[12], 0);
    EXPECT_EQ(big[15], 0x30);
}

TEST(SectionHeader, ShortHeadersStopAfterTheHeaderSizeUnlessNamedFull)
{
    // A 32-byte header: only name, version and header size are taken.
    Block mtrl;
    mtrl.name = "MTRLCHNG";
    mtrl.headerSize = 32;
    Bytes bytes = fixture::BuildBlock(mtrl, false);
    ByteWriter w;
    w.Raw(bytes);
    // Byte 20 is the first count: name 8, version 4, header size 4 and block size 4 come before
    // it.
    w.PutU32(20, 5); // a count that must not be read
    SectionHeader h = Read(w.Bytes(), false);
    EXPECT_EQ(h.Name(), "MTRLCHNG");
    EXPECT_EQ(h.m_headerSize, 32u);
    EXPECT_EQ(h.m_count1, 0u);
    EXPECT_TRUE(h.m_offsetArr1.empty());

    // These four names are read in full whatever their header size says.
    for (const char* name : {"VtxLay", "IdxLay", "LHeader", "TTDL"}) {
        Block b;
        b.name = name;
        b.table1 = std::vector<std::uint32_t>{4, 5};
        Bytes full = fixture::BuildBlock(b, false);
        ByteWriter v;
        v.Raw(full);
        // Only the stored header size is changed to 16; the words and tables behind it are still
        // there. Going by the size alone would lose the table, so the name has to decide.
        v.PutU32(12, 16);
        SectionHeader hv = Read(v.Bytes(), false);
        SCOPED_TRACE(name);
        EXPECT_EQ(hv.m_headerSize, 16u);
        EXPECT_EQ(hv.m_offsetArr1, (std::vector<std::uint32_t>{4, 5}));
    }
}

// A table needs both a position and a count. Table 2 has a count of 3 but position 0, and
// following it would return the name bytes as entries. Table 3 has a position but a count of 0.
// Both must be empty.
TEST(SectionHeader, TablePositionZeroMeansAbsent)
{
    ByteWriter w;
    w.Name("Blk", 8);
    w.Zeros(4);
    w.U32(48);
    w.U32(0x60); // size
    w.U32(3);    // count1
    w.U32(0);    // count2
    w.U32(0);    // count3 0 with a table position
    w.U32(0x40); // arrOffset1
    w.U32(0);    // arrOffset2 absent
    w.U32(0x50); // arrOffset3
    w.U32(0);
    w.PadTo(0x40);
    w.U32(10);
    w.U32(20);
    w.U32(30);
    w.PadTo(0x60);
    SectionHeader h = Read(w.Bytes(), false);
    EXPECT_EQ(h.m_offsetArr1, (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_TRUE(h.m_offsetArr2.empty());
    EXPECT_TRUE(h.m_offsetArr3.empty());
}

// The same SectionHeader is filled twice. If the reader appended to the tables, the second read
// would leave 1, 2, 3, 9.
TEST(SectionHeader, RereadReplacesTables)
{
    Block a;
    a.name = "A";
    a.table1 = std::vector<std::uint32_t>{1, 2, 3};
    Block b;
    b.name = "B";
    b.table1 = std::vector<std::uint32_t>{9};
    Bytes ab = fixture::BuildBlock(a, false);
    Bytes bb = fixture::BuildBlock(b, false);
    SectionHeader h;
    ReadSectionHeader(ByteReader(ab), 0, h);
    ReadSectionHeader(ByteReader(bb), 0, h);
    EXPECT_EQ(h.Name(), "B");
    EXPECT_EQ(h.m_offsetArr1, (std::vector<std::uint32_t>{9}));
}

TEST(SectionHeader, WriteThenReadRoundTrips)
{
    SectionHeader h;
    h.m_headerSize = 48;
    h.m_size = 1;
    h.m_count1 = 0;
    h.m_count2 = 3;
    h.m_count3 = 0;
    // The three positions point nowhere useful. They do no harm because m_count1 and m_count3 are
    // 0, so no table is read back.
    h.m_arrOffset1 = 5;
    h.m_arrOffset2 = 6;
    h.m_arrOffset3 = 7;
    h.m_reserved = 8;
    std::vector<std::uint8_t> buf(64, 0);
    std::size_t cursor = 8;
    WriteSectionHeader("NodeLayer", h, buf.data(), cursor); // cut to 8 characters
    // The cursor moves on by one full header, from 8 to 56.
    EXPECT_EQ(cursor, 56u);
    SectionHeader r;
    ReadSectionHeader(ByteReader(buf), 8, r);
    EXPECT_EQ(r.Name(), "NodeLaye");
    EXPECT_TRUE(r.NameIs("NodeLaye"));
    // All eight stored characters are used, with no room for a terminator, and a name that is only
    // a prefix must not match.
    EXPECT_FALSE(r.NameIs("NodeLay"));
    // The test never sets m_version on h, yet these bytes must be in the result.
    const std::uint8_t version[4] = {0, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(r.m_version, version, 4));
    EXPECT_EQ(r.m_size, 1u);
    EXPECT_EQ(r.m_count2, 3u);
    EXPECT_EQ(r.m_arrOffset1, 5u);
    EXPECT_EQ(r.m_arrOffset2, 6u);
    EXPECT_EQ(r.m_arrOffset3, 7u);
    EXPECT_EQ(r.m_reserved, 8u);
    EXPECT_EQ(r.m_filePos, 8u);
}

// The buffer ends at byte 56, so a table at 48 can hold two words and one at 52 a single word,
// whatever the counts say. Table 2 starts far past the end and is empty. Clipping keeps a damaged
// count from asking for billions of entries.
TEST(SectionHeader, HugeCountsAndTablesPastTheEndAreClipped)
{
    ByteWriter w;
    w.Name("Blk", 8);
    w.Zeros(4);
    w.U32(48);
    w.U32(0);
    w.U32(0xFFFFFFF0u); // count1
    w.U32(0);
    w.U32(0x7FFFFFFFu); // count3
    w.U32(48);
    w.U32(0xFFFFFF00u);
    w.U32(52);
    w.U32(0);
    w.U32(0x11);
    w.U32(0x22);
    // Read hides its ByteReader, and this test needs the reader afterwards to ask for Overrun.
    ByteReader reader(w.Bytes());
    SectionHeader h;
    ReadSectionHeader(reader, 0, h);
    EXPECT_EQ(h.m_offsetArr1, (std::vector<std::uint32_t>{0x11, 0x22}));
    EXPECT_TRUE(h.m_offsetArr2.empty());
    EXPECT_EQ(h.m_offsetArr3, (std::vector<std::uint32_t>{0x22}));
    EXPECT_TRUE(reader.Overrun());
}
