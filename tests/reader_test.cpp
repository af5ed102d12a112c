/*
 * These tests write small files, parse them through ReadTmc and check the result flag, the exact
 * messages and the located sections. BuildTmc turns a set of section slots into bytes and reports
 * where each section landed, and those positions are the reference for the parsed offsets and
 * sizes. Tests that touch the disk call ScratchDir first and then use bare file names, so the
 * paths in the messages stay short and predictable. Companion blocks are laid out before the main
 * file, because the LHeader section has to contain their offsets.
 */
#include <gtest/gtest.h>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "tmc/tmcreader.h"

using namespace fixture;

namespace {

// An empty list leaves the block's table at its default instead of assigning an empty one. The
// byte order must match that of the Tmc the section goes into.
Bytes Table(const std::string& name, std::vector<std::uint32_t> table1 = {}, bool big = false)
{
    Block b;
    b.name = name;
    if (!table1.empty())
        b.table1 = table1;
    return BuildBlock(b, big);
}

// Holds the outcome of one parse by value, so a test can look at the messages and the model after
// the Diagnostics object is gone.
struct Parsed {
    bool ok = false;
    std::string output;
    TmcModel model;
};

// A new Diagnostics and a new model serve each call, so the output has no messages from an earlier
// parse and can be compared as a whole. Game type 0, the default, makes the reader look for a
// .tmcl companion.
Parsed Parse(const std::string& path, int gameType = 0)
{
    Parsed p;
    Diagnostics diagnostics;
    p.ok = ReadTmc(path, TmcReadOptions {gameType}, diagnostics, p.model);
    p.output = fixture::TextOf(diagnostics);
    return p;
}

} // namespace

TEST(Reader, ByteOrderSlotsAndSectionKinds)
{
    ScratchDir("reader");
    for (bool big : {false, true}) {
        Tmc tmc;
        tmc.bigEndian = big;
        // Slots 0, 2 and 5 are filled with gaps between them. The parsed array is packed, so
        // m_tableIndex is what still tells which slot a section came from.
        tmc.sections[0] = Table("MdlGeo", {}, big);
        tmc.sections[2] = RawSection("BldRev", Bytes(40, 1));
        tmc.sections[5] = Table("MTRLCHNG", {}, big);
        tmc.trailing = Bytes(100, 0xEE); // past the top-level size: not part of the last section
        TmcLayout layout = BuildTmc(tmc);
        WriteFile("m.tmc", layout.bytes);

        Parsed p = Parse("m.tmc");
        SCOPED_TRACE(big);
        ASSERT_TRUE(p.ok);
        // The whole text is compared, so any warning about these well-formed files fails the test.
        EXPECT_EQ(p.output, "Info: Parsing m.tmc....\n");
        EXPECT_EQ(p.model.m_bigEndian, big);
        ASSERT_EQ(p.model.m_sectionArr.size(), 3u);
        const auto& s = p.model.m_sectionArr;
        EXPECT_EQ(s[0].m_tableIndex, 0);
        EXPECT_EQ(s[1].m_tableIndex, 2);
        EXPECT_EQ(s[2].m_tableIndex, 5);
        EXPECT_EQ(s[0].m_filePos, layout.positions[0]);
        // A table section keeps its own size; a raw one runs to the next section.
        EXPECT_EQ(s[0].m_size, tmc.sections[0].size());
        EXPECT_EQ(s[1].m_size, layout.positions[5] - layout.positions[2]);
        // MTRLCHNG here has a 48-byte header, so it is a table section.
        EXPECT_EQ(s[2].m_size, tmc.sections[5].size());
    }
}

TEST(Reader, LastRawSectionEndsAtTheTopLevelSize)
{
    ScratchDir("reader");
    Tmc tmc;
    tmc.sections[0] = Table("MdlGeo");
    tmc.sections[3] = RawSection("EFFCNF", Bytes(30, 2));
    tmc.trailing = Bytes(64, 0);
    TmcLayout layout = BuildTmc(tmc);
    WriteFile("m.tmc", layout.bytes);
    Parsed p = Parse("m.tmc");
    ASSERT_EQ(p.model.m_sectionArr.size(), 2u);
    // The 64 trailing bytes are in the file but not in the top-level size, so they are taken off
    // before the start of the section.
    EXPECT_EQ(p.model.m_sectionArr[1].m_size, layout.bytes.size() - 64 - layout.positions[3]);
}

TEST(Reader, IaSizeComesFromItsNameField)
{
    ScratchDir("reader");
    // Game type 3 reads the size in the order opposite to the file's, so its two rows are the
    // mirror of those for type 0.
    struct Case {
        bool big;
        int gameType;
        std::uint32_t size;
    } cases[] = {{false, 0, 65536}, {false, 3, 256}, {true, 0, 256}, {true, 3, 65536}};
    for (const auto& c : cases) {
        Bytes ia = RawSection("IA", Bytes(16, 0));
        // These four bytes follow the two letters inside the name field. Read little-endian they
        // are 0x00010000 = 65536, read big-endian 0x00000100 = 256, so the result tells which
        // order was used.
        ia[4] = 0x00, ia[5] = 0x00, ia[6] = 0x01, ia[7] = 0x00;
        Tmc tmc;
        tmc.bigEndian = c.big;
        tmc.sections[0] = Table("MdlGeo", {}, c.big);
        tmc.sections[1] = ia;
        WriteFile("m.tmc", BuildTmc(tmc).bytes);
        Parsed p = Parse("m.tmc", c.gameType);
        SCOPED_TRACE(testing::Message() << c.big << " " << c.gameType);
        ASSERT_EQ(p.model.m_sectionArr.size(), 2u);
        EXPECT_EQ(p.model.m_sectionArr[1].m_size, c.size);
    }
}

TEST(Reader, CompanionNames)
{
    // Game types 5 and 6 take the .ttgl extension and the others here .tmcl. It replaces what
    // follows the last dot of the path, or is appended when there is no dot.
    struct Case {
        const char* tmc;
        int gameType;
        const char* companion;
    } cases[] = {{"model.tmc", 5, "model.ttgl"}, {"model.tmc", 6, "model.ttgl"}, {"model.tmc", 2, "model.tmcl"},
                 {"model", 0, "model.tmcl"},     {"dir.v/model", 0, "dir.tmcl"}};
    for (const auto& c : cases)
        EXPECT_EQ(TmcModel::CompanionPathOf(c.tmc, c.gameType), c.companion) << c.tmc;
}

TEST(Reader, LHeaderLocatesCompanionBlocksAndKeepsItsBody)
{
    ScratchDir("reader");
    for (bool big : {false, true}) {
        Companion companion;
        // Three different lengths, none a multiple of 16, show that the sizes read are the real
        // ones and not padded ones.
        companion.texBlock = Bytes(10, 1);
        companion.vtxBlock = Bytes(300, 2);
        companion.idxBlock = Bytes(50, 3);
        CompanionLayout cl = BuildCompanion(companion);
        Bytes body = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        Tmc tmc;
        tmc.bigEndian = big;
        tmc.sections[0] = Table("MdlGeo", {}, big);
        tmc.sections[1] = LHeaderSection(CompanionLayout {}, big, Bytes(4, 0)); // replaced by the later one
        tmc.sections[4] = LHeaderSection(cl, big, body);
        WriteFile("m.tmc", BuildTmc(tmc).bytes);
        // The name has to be the one the reader derives from m.tmc under game type 0, or the
        // blocks will not be loaded.
        WriteFile("m.tmcl", cl.bytes);
        Parsed p = Parse("m.tmc");
        SCOPED_TRACE(big);
        const TmcModel& m = p.model;
        EXPECT_EQ(m.m_tmclPath, "m.tmcl");
        EXPECT_EQ(m.m_lHeader.m_tableIndex, 4);
        EXPECT_EQ(m.m_lHeaderBody, body);
        // The offsets come in the order texture, vertex, index. For the texture block just place
        // and size are checked, while the vertex and index blocks must also have their bytes
        // loaded.
        EXPECT_EQ(m.m_texBlockOffset, cl.offsets[0]);
        EXPECT_EQ(m.m_texBlockSize, 10u);
        EXPECT_EQ(m.m_vtxBlockOffset, cl.offsets[1]);
        EXPECT_EQ(m.m_vtxBlockSize, 300u);
        EXPECT_EQ(m.m_vtxBlockData, companion.vtxBlock);
        EXPECT_EQ(m.m_idxBlockData, companion.idxBlock);
        EXPECT_EQ(p.output, "Info: Parsing m.tmc....\n");
    }
}

TEST(Reader, MissingCompanionKeepsPositionsOnly)
{
    ScratchDir("reader");
    Companion companion;
    companion.vtxBlock = Bytes(64, 2);
    CompanionLayout cl = BuildCompanion(companion);
    Tmc tmc;
    tmc.sections[0] = Table("MdlGeo");
    // The last argument limits the header to two entries, texture and vertex, so the index block
    // has no entry and its size must stay 0. No m.tmcl is written here, and the test needs a
    // folder without one left by another test.
    tmc.sections[1] = LHeaderSection(cl, false, Bytes(8, 0), 2);
    WriteFile("m.tmc", BuildTmc(tmc).bytes);
    Parsed p = Parse("m.tmc");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.model.m_vtxBlockSize, 64u);
    EXPECT_TRUE(p.model.m_vtxBlockData.empty());
    EXPECT_EQ(p.model.m_idxBlockSize, 0u); // only two entries
    // A companion that cannot be found is neither a failure nor worth a message. Code that uses
    // the data has to check whether it is empty, as the size alone is still 64.
    EXPECT_EQ(p.output, "Info: Parsing m.tmc....\n");
}

TEST(Reader, RefusesWhatIsNotATmc)
{
    ScratchDir("reader");
    // The third letter is wrong and the rest looks like a header, so the refusal comes from the
    // signature and not from the length.
    WriteFile("bad.tmc", Bytes {'T', 'M', 'X', 0, 0, 0, 0, 0, 0x30, 0, 0, 0});
    WriteFile("empty.tmc", Bytes {});
    for (const char* path : {"bad.tmc", "empty.tmc"}) {
        Parsed p = Parse(path);
        EXPECT_FALSE(p.ok) << path;
        EXPECT_EQ(p.output, "Not a TMC file.\n");
    }
    Parsed missing = Parse("missing.tmc");
    EXPECT_FALSE(missing.ok);
    // A file that cannot be opened fails without a message, unlike one with the wrong content, so
    // the caller has to report it.
    EXPECT_EQ(missing.output, "");
}

TEST(Reader, DamagedLayoutsAreClippedAndReported)
{
    ScratchDir("reader");
    // Sections out of order: the raw section in slot 1 lies after the one in slot 2.
    Tmc tmc;
    tmc.sections[0] = Table("MdlGeo");
    tmc.sections[1] = RawSection("BldRev", Bytes(8, 0));
    tmc.sections[2] = RawSection("EFFCNF", Bytes(8, 0));
    TmcLayout layout = BuildTmc(tmc);
    // The finished bytes are copied into a writer so that single fields can be overwritten at
    // their positions.
    ByteWriter w;
    w.Raw(layout.bytes);
    // In this file the table of section offsets starts at byte 96 with four bytes per slot.
    // Swapping the entries at +4 and +8 makes slot 1 point behind slot 2.
    std::uint32_t table = 96;
    w.PutU32(table + 4, layout.positions[2]);
    w.PutU32(table + 8, layout.positions[1]);
    WriteFile("order.tmc", w.Bytes());
    Parsed p = Parse("order.tmc");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.model.m_sectionArr.size(), 3u);
    // A raw section's size is the next start minus its own, which would be negative here. It is
    // clipped to 0 and must not wrap to a huge unsigned number.
    EXPECT_EQ(p.model.m_sectionArr[1].m_size, 0u);
    EXPECT_NE(p.output.find("Warning! Section 1 ends before it starts"), std::string::npos);

    // A file cut short: the parse goes on with zeros and says so once.
    Bytes cut(layout.bytes.begin(), layout.bytes.begin() + layout.positions[2] + 4);
    WriteFile("cut.tmc", cut);
    Parsed c = Parse("cut.tmc");
    EXPECT_TRUE(c.ok);
    EXPECT_NE(c.output.find("Warning! cut.tmc is shorter than its contents say"), std::string::npos);
}

TEST(Reader, HieLayWithoutNodeLayAndLHeaderTablesInsideTheHeader)
{
    ScratchDir("reader");
    Block lheader;
    lheader.name = "LHeader";
    lheader.table1 = std::vector<std::uint32_t>{128};
    lheader.table2 = {16};
    Bytes lh = BuildBlock(lheader, false);
    ByteWriter w;
    w.Raw(lh);
    // Byte 32 of the block holds the offset of table 1.
    w.PutU32(32, 8); // table 1 placed inside the header: no body, never a negative length
    Tmc tmc;
    // The second fault is independent of the first: a hierarchy without node data gives a warning,
    // and the parse still succeeds.
    tmc.sections[0] = Table("HieLay");
    tmc.sections[1] = w.Bytes();
    WriteFile("m.tmc", BuildTmc(tmc).bytes);
    Parsed p = Parse("m.tmc");
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.model.m_lHeaderBody.empty());
    EXPECT_NE(p.output.find("Warning! The model has a HieLay section but no NodeLay section"), std::string::npos);
}
