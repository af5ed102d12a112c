// Texture sections: records, the texture files the commands write and damaged tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/capture.h"
#include "fixture/textures.h"
#include "tmc/tmcreader.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Result of one Parse call: the reader's return value, its diagnostics as text and the model, kept
// together so that a test can compare a run with export and one without.
struct Parsed {
    bool ok = false;
    std::string output;
    TmcModel model;
};

// Exported files land under dds/ relative to the current folder, so tests call ScratchDir first.
// Both readers fill the same model; with exportTextures off, only the records are made.
Parsed Parse(const std::string& path, bool exportTextures, int gameType = 0)
{
    Parsed p;
    Diagnostics diagnostics;
    if (exportTextures)
        p.ok = ReadWritingTextures(path, gameType, diagnostics, p.model);
    else
        p.ok = ReadTmc(path, TmcReadOptions {gameType}, diagnostics, p.model);
    p.output = fixture::TextOf(diagnostics);
    return p;
}

// Bytes step by 7 modulo 256 (seed 1 gives 1, 8, 15), and a value comes back only after 256 bytes.
// Data read from a shifted position therefore differ from what was stored.
Bytes Pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(Texture, TiledBlockIndexExamples)
{
    // x, y and w are in blocks and bpb is bytes per block, which changes the order: (8, 0) is
    // block 4 at 16 bytes but block 8 at 8 bytes. In a 64-wide texture, (32, 0) starts the second
    // 32 x 32 tile at 1024. (31, 31) lands at 1015, not 1023, so the last corner need not be the
    // last in storage.
    struct Case {
        std::uint32_t x, y, w, bpb, index;
    } cases[] = {
        {0, 0, 32, 16, 0},    {1, 0, 32, 16, 2},     {0, 1, 32, 16, 1},   {8, 0, 32, 16, 4},
        {0, 8, 32, 16, 520},  {31, 31, 32, 16, 1015}, {8, 0, 32, 8, 8},    {32, 0, 64, 16, 1024},
        {0, 32, 64, 8, 2048}, {5, 3, 25, 8, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " w=" << c.w << " B=" << c.bpb);
        EXPECT_EQ(TiledBlockIndex(c.x, c.y, c.w, c.bpb), c.index);
    }
}

TEST(Texture, TiledExtentReachesTheFurthestBlock)
{
    // Taken from the last macro tile only; every block of the texture is counted here.
    for (std::uint32_t texType : {kTexDxt1, kTexDxt5}) {
        const std::uint32_t bpb = texType == kTexDxt1 ? 8 : 16;
        // The sizes lie around the tile edge: 128 pixels are exactly 32 blocks, while 129 round up
        // to 33 and need a second macro tile.
        for (std::uint32_t w : {1u, 4u, 100u, 128u, 129u, 260u, 1024u})
            for (std::uint32_t h : {1u, 8u, 60u, 128u, 131u, 500u}) {
                const std::uint32_t wb = (w + 3) / 4, hb = (h + 3) / 4;
                std::uint64_t furthest = 0;
                for (std::uint32_t y = 0; y < hb; ++y)
                    for (std::uint32_t x = 0; x < wb; ++x)
                        furthest = std::max<std::uint64_t>(furthest, TiledBlockIndex(x, y, wb, bpb) + 1ull);
                EXPECT_EQ(TiledExtent(w, h, texType), furthest * bpb) << w << "x" << h << " " << texType;
            }
    }
}

TEST(Texture, TtdmInTmcAndCompanionComeOutAsStored)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        std::string dir = ScratchDir("ttdm");
        Ttdm ttdm;
        // True puts the texture in the companion file, false in the TMC itself. Mixing them shows
        // that one section can draw on both places while the numbering runs on.
        const bool where[5] = {false, true, false, true, true};
        // The sizes run 100, 137, 174, 211, 248. All differ, so a wrong length or a swapped pair
        // cannot pass the comparison of file contents.
        for (int i = 0; i < 5; ++i)
            ttdm.textures.push_back({Pattern(100 + 37 * i, static_cast<std::uint8_t>(i)), where[i]});
        TtdmLayout t = BuildTtdm(ttdm, big);
        WriteModel("m.tmc", {{1, t.section}}, {t.texBlock, Bytes(32, 1), Bytes(16, 2)}, big);

        // Without export: the same records, no folder.
        Parsed quiet = Parse("m.tmc", false);
        ASSERT_TRUE(quiet.ok);
        // This has to come before the exporting parse, which creates the folder. It also needs
        // ScratchDir to start the second byte order without the folder left by the first.
        EXPECT_FALSE(fs::exists("dds"));

        Parsed p = Parse("m.tmc", true);
        ASSERT_TRUE(p.ok);
        // The whole text is compared, so any warning on an undamaged model fails the test.
        EXPECT_EQ(p.output, "Info: Parsing m.tmc....\n");
        ASSERT_EQ(p.model.m_texArr.size(), 5u);
        ASSERT_EQ(quiet.model.m_texArr.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const TextureRecord& r = p.model.m_texArr[i];
            std::string name = "0" + std::to_string(i) + ".dds";
            EXPECT_EQ(r.m_name, name);
            // For these records a nonzero format marks a texture that lies in the companion file.
            EXPECT_EQ(r.m_texFormat != 0, where[i]);
            EXPECT_EQ(quiet.model.m_texArr[i].m_name, name);
            EXPECT_EQ(ReadFile("dds/m/" + name), ttdm.textures[i].data) << name;
        }
        EXPECT_EQ(p.model.m_ttdlDataSize, t.texBlock.size());
        EXPECT_EQ(p.model.m_ttdlTag, 0x7A6B5C4Du);
    }
}

TEST(Texture, TtdmNamesAndShortTtdl)
{
    ScratchDir("ttdm-names");
    Ttdm ttdm;
    // With the header cut to 48 bytes, the data size and tag are expected to read as 0, while the
    // texture in the companion must still be found.
    ttdm.ttdlHeaderSize = 48;
    // 101 textures take the numbering past two digits: 7 is padded to 07, and 100 keeps its three
    // digits. Only the last one lies in the companion.
    for (int i = 0; i < 101; ++i)
        ttdm.textures.push_back({Bytes(4, static_cast<std::uint8_t>(i)), i == 100});
    TtdmLayout t = BuildTtdm(ttdm, false);
    WriteModel("m.tmc", {{1, t.section}}, {t.texBlock, {}, {}});
    Parsed p = Parse("m.tmc", true);
    ASSERT_EQ(p.model.m_texArr.size(), 101u);
    EXPECT_EQ(p.model.m_texArr[7].m_name, "07.dds");
    EXPECT_EQ(p.model.m_texArr[100].m_name, "100.dds");
    EXPECT_EQ(ReadFile("dds/m/100.dds"), Bytes(4, 100));
    EXPECT_EQ(p.model.m_ttdlDataSize, 0u);
    EXPECT_EQ(p.model.m_ttdlTag, 0u);
}

TEST(Texture, TtxRecordsAndDdsHeader)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        ScratchDir("ttx");
        // 100 x 60 DXT1 is 25 x 15 blocks; its tiled data span one 32 x 32 macro tile row.
        std::vector<XprTexture> textures = {
            {"diffuse", 0x52, 100, 60, Bytes(32 * 16 * 8, 0x11), 0xA},
            {"normal", 0x71, 8, 8, Bytes(8192, 0x22), 0},
            {"odd", 0x86, 16, 16, Bytes(256, 0x33), 0},
        };
        TtxLayout t = BuildTtx(textures, big);
        WriteModel("m.tmc", {{2, t.section}}, {t.texBlock, Bytes(16, 1), {}}, big);
        Parsed p = Parse("m.tmc", true);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.output, "Info: Parsing m.tmc....\n");
        ASSERT_EQ(p.model.m_texArr.size(), 3u);
        const auto& r = p.model.m_texArr;
        EXPECT_EQ(std::string(r[0].m_resType, 4), "TX2D");
        EXPECT_EQ(r[0].m_name, "diffuse");
        EXPECT_EQ(r[0].m_texFormat, 0x52u); // bits 8 to 11 of the base word do not count
        EXPECT_EQ(r[0].m_width, 100u);
        EXPECT_EQ(r[0].m_height, 60u);
        EXPECT_EQ(r[0].m_dataOffset, 4096u);
        EXPECT_EQ(r[1].m_dataOffset, 4096u + 0x1000); // base address 0x1000 above the first
        EXPECT_EQ(r[2].m_dataOffset, 16384u);         // 0x3000 above the first
        // The distance to the next texture's base address, not the size of the picture, which is
        // 25 * 15 * 8 = 3000 bytes.
        EXPECT_EQ(r[0].m_dataSize, 4096u);
        EXPECT_EQ(r[2].m_dataSize, 256u); // the last one ends at the package's data size
        EXPECT_EQ(r[2].m_texFormat, 0x86u);

        Bytes dds = ReadFile("dds/m/diffuse");
        // 128 bytes of header and 3000 bytes of blocks: the padding of the tiled data is gone from
        // the file.
        ASSERT_EQ(dds.size(), 3128u);
        // The same reader and the same expected values serve both passes, so the DDS must not take
        // over the byte order of the TMC.
        ByteReader h(dds);
        EXPECT_EQ(h.CString(0, 4), "DDS ");
        EXPECT_EQ(h.U32(8), 0x00081007u);
        EXPECT_EQ(h.U32(12), 60u);
        EXPECT_EQ(h.U32(16), 100u);
        EXPECT_EQ(h.U32(20), 3000u);
        EXPECT_EQ(h.CString(84, 4), "DXT1");
        EXPECT_EQ(h.U32(108), 0x1000u);
        Bytes ati2 = ReadFile("dds/m/normal");
        // 8 x 8 pixels are 2 x 2 blocks of 16 bytes, although 8192 bytes are stored for the
        // texture.
        ASSERT_EQ(ati2.size(), 128u + 4 * 16);
        ByteReader a(ati2);
        EXPECT_EQ(a.U32(28), 1u);
        EXPECT_EQ(a.CString(84, 4), "ATI2");
        EXPECT_EQ(a.U32(88), 32u);
        EXPECT_EQ(a.U32(104), 0xFF000000u);
        EXPECT_FALSE(fs::exists("dds/m/odd")); // an unknown format keeps its record only
    }
}

TEST(Texture, TtcWritesGtxFilesAsStored)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        ScratchDir("ttc");
        // Blocks of type 12 yield records and the one of type 11 does not, so this file gives two:
        // 64 and 48 bytes.
        Bytes gtx0 = BuildGtx({{11, Bytes(20, 5)}, {12, Bytes(64, 6)}, {12, Bytes(48, 7)}});
        Bytes gtx1 = BuildGtx({{12, Bytes(16, 8)}}, false); // no end block: records, no file
        Bytes notGtx = Bytes(64, 0x41);
        Bytes gtx3 = BuildGtx({{12, Bytes(8, 9)}});
        Bytes ttc = BuildTtc({gtx0, gtx1, notGtx, gtx3}, big);
        TextureModelFiles m = WriteModel("m.tmc", {{1, ttc}}, {{}, {}, {}}, big);
        Parsed p = Parse("m.tmc", true);
        ASSERT_TRUE(p.ok);
        // Two records from the first file, one from the second, none from the bytes that are not a
        // GTX, and one from the last.
        ASSERT_EQ(p.model.m_texArr.size(), 4u);
        const auto& r = p.model.m_texArr;
        EXPECT_EQ(r[0].m_name, "00.dds");
        // Names follow the position of the GTX file in the table, not the record: both images of
        // file 0 are 00.dds, and the entry that is not a GTX still uses up number 02.
        EXPECT_EQ(r[1].m_name, "00.dds");
        EXPECT_EQ(r[2].m_name, "01.dds");
        EXPECT_EQ(r[3].m_name, "03.dds");
        EXPECT_EQ(r[0].m_dataSize, 64u);
        EXPECT_EQ(r[1].m_dataSize, 48u);
        // Image data lie after the block's 32-byte header, at an absolute TMC position.
        const Bytes& tmc = m.tmc.bytes;
        EXPECT_EQ(Bytes(tmc.begin() + r[0].m_dataOffset, tmc.begin() + r[0].m_dataOffset + 64), Bytes(64, 6));
        // The exported file is the complete GTX, with its headers and the type 11 block, so it can
        // be compared with the input byte for byte.
        EXPECT_EQ(ReadFile("dds/m/00.gtx"), gtx0);
        EXPECT_EQ(ReadFile("dds/m/03.gtx"), gtx3);
        EXPECT_FALSE(fs::exists("dds/m/01.gtx"));
        EXPECT_FALSE(fs::exists("dds/m/02.gtx"));
    }
}

TEST(Texture, TexturesOfSeveralSectionsShareOneList)
{
    ScratchDir("multi");
    Ttdm ttdm;
    ttdm.textures.push_back({Bytes(16, 1), false});
    TtxLayout ttx = BuildTtx({{"a", 0x52, 4, 4, Bytes(64, 0), 0}, {"b", 0x52, 4, 4, Bytes(64, 0), 0}}, false);
    WriteModel("m.tmc", {{1, BuildTtdm(ttdm, false).section}, {2, ttx.section}}, {ttx.texBlock, {}, {}});
    Parsed p = Parse("m.tmc", false);
    ASSERT_EQ(p.model.m_texArr.size(), 3u);
    EXPECT_EQ(p.model.m_texArr[0].m_name, "00.dds");
    EXPECT_EQ(p.model.m_texArr[1].m_name, "a");
    EXPECT_EQ(p.model.m_texArr[2].m_name, "b");
    // The data offset counts from the TTX's own data: 4096 for the first texture plus a base
    // address 0x1000 higher for the second. The TTDM section before it must not shift it.
    EXPECT_EQ(p.model.m_texArr[2].m_dataOffset, 8192u);
}

// One model carries damage in all three kinds of section, each with a warning of its own. The
// parse must still succeed, and the parts that remain in range must still be written.
TEST(Texture, RangesOutsideTheFileAreSkippedWithAWarning)
{
    ScratchDir("outside");
    // TTDM: the second texture's data offset points past the end of the TMC.
    Ttdm ttdm;
    ttdm.textures = {{Bytes(16, 1), false}, {Bytes(16, 2), false}};
    TtdmLayout t = BuildTtdm(ttdm, false);
    ByteWriter ttdmSection(false);
    ttdmSection.Raw(t.section);
    ByteReader tr(t.section);
    // The word at 32 gives the position of the offset table within the section, so 4 bytes further
    // is the entry of the second texture. The first stays intact and must still be exported.
    ttdmSection.PutU32(tr.U32(32) + 4, 0x7FFFFFF0);

    // TTX: a name block whose end lies before its start, and data beyond the companion.
    TtxLayout x = BuildTtx({{"n", 0x54, 256, 256, Bytes(64, 0), 0}}, false);
    ByteWriter ttxSection(false);
    ttxSection.Raw(x.section);
    ttxSection.Bytes()[64 + 16 + 4] = 0; // header offset 0: before the names
    ttxSection.Bytes()[64 + 16 + 5] = 0;
    ttxSection.Bytes()[64 + 16 + 6] = 0;
    ttxSection.Bytes()[64 + 16 + 7] = 0;

    // TTC: a table that claims 1000 files; a block that claims to reach past the TMC.
    Bytes gtx = BuildGtx({{12, Bytes(16, 3)}});
    ByteWriter gtxBytes(true);
    // The GTX is patched in big-endian order although the TTC around it is little-endian.
    gtxBytes.Raw(gtx);
    gtxBytes.PutU32(32 + 20, 0x10000000);
    Bytes ttc = BuildTtc({gtxBytes.Bytes()}, false);
    ByteWriter ttcSection(false);
    ttcSection.Raw(ttc);
    ttcSection.PutU32(20, 1000);

    // The TTC goes last, so a table of 1000 entries runs past the end of the TMC instead of into
    // another section.
    WriteModel("m.tmc", {{1, ttdmSection.Bytes()}, {2, ttxSection.Bytes()}, {3, ttcSection.Bytes()}}, {x.texBlock, {}, {}});
    Parsed p = Parse("m.tmc", true);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(ReadFile("dds/m/00.dds"), Bytes(16, 1));
    EXPECT_FALSE(fs::exists("dds/m/01.dds"));
    EXPECT_NE(p.output.find("texture 01.dds lies outside m.tmc; it is skipped"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("the XPR2 name block lies outside m.tmc"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("part of the GTX table lies outside m.tmc"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("the end of GTX file 00.gtx lies outside m.tmc"), std::string::npos) << p.output;
    EXPECT_FALSE(fs::exists("dds/m/00.gtx"));
}

TEST(Texture, TtxDataBeyondTheCompanionAndMissingCompanion)
{
    ScratchDir("ttx-short");
    // 256 x 256 pixels are 64 * 64 = 4096 blocks, far more than the 64 bytes of data given.
    TtxLayout x = BuildTtx({{"big", 0x53, 256, 256, Bytes(64, 0), 0}}, false);
    WriteModel("m.tmc", {{2, x.section}}, {x.texBlock, {}, {}});
    Parsed p = Parse("m.tmc", true);
    EXPECT_NE(p.output.find("Warning! The data of dds/m/big lie outside the companion file; it is not written."), std::string::npos)
        << p.output;
    EXPECT_FALSE(fs::exists("dds/m/big"));

    fs::remove("m.tmcl");
    Parsed q = Parse("m.tmc", true);
    // The missing companion is reported once, and the texture keeps its record, which comes from
    // the TMC.
    EXPECT_EQ(CountOf(q.output, "WARNING!! Cannot open m.tmcl"), 1) << q.output;
    EXPECT_EQ(q.model.m_texArr.size(), 1u);
}

TEST(Texture, UnwritableTextureFileIsReported)
{
    ScratchDir("unwritable");
    Ttdm ttdm;
    ttdm.textures = {{Bytes(16, 1), false}, {Bytes(16, 2), false}};
    WriteModel("m.tmc", {{1, BuildTtdm(ttdm, false).section}}, {{}, {}, {}});
    // A folder of that name blocks the write whatever rights the user has, which a read-only file
    // would not do. The call also creates dds/m.
    fs::create_directories("dds/m/00.dds"); // a folder where the file should go
    Parsed p = Parse("m.tmc", true);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(CountOf(p.output, "WARNING!! Cannot write dds/m/00.dds: it is a folder\n"), 1) << p.output;
    // One failed write must not stop the textures after it.
    EXPECT_EQ(ReadFile("dds/m/01.dds"), Bytes(16, 2));
}

TEST(Texture, GtxBlockOfNoLengthEndsTheWalk)
{
    ScratchDir("gtx-loop");
    ByteWriter gtx(true);
    gtx.Raw(BuildGtx({{12, {}}}));
    gtx.PutU32(32 + 4, 0); // block header size 0 and data size 0: the walk would stand still
    WriteModel("m.tmc", {{1, BuildTtc({gtx.Bytes()}, false)}}, {{}, {}, {}});
    Parsed p = Parse("m.tmc", true);
    ASSERT_TRUE(p.ok);
    // The block still gets its record, but the walk stops before an end block is found, so no GTX
    // file is written.
    EXPECT_EQ(p.model.m_texArr.size(), 1u);
    EXPECT_FALSE(fs::exists("dds/m/00.gtx"));
}

// Overwrites one word at a time, from the first section to the end of the TMC, and parses with
// export after each change. Results are ignored, as a damaged model may be read or refused; a
// crash, a hang or a misplaced file is what fails.
TEST(Texture, DamagedWordsNeverReachOutsideTheFiles)
{
    std::string dir = ScratchDir("texture-hostile");
    Ttdm ttdm;
    ttdm.textures = {{Bytes(24, 1), false}, {Bytes(40, 2), true}};
    TtdmLayout t = BuildTtdm(ttdm, false);
    TtxLayout x = BuildTtx({{"a", 0x52, 8, 4, Bytes(8192, 3), 0}, {"b", 0x71, 4, 8, Bytes(16384, 4), 0}}, false, 128);
    Bytes texBlock = x.texBlock;
    // One texture block serves both: the TTDM's companion texture sits at its start.
    std::copy(t.texBlock.begin(), t.texBlock.end(), texBlock.begin());
    Bytes ttc = BuildTtc({BuildGtx({{12, Bytes(32, 5)}}), BuildGtx({{11, Bytes(8, 6)}, {12, Bytes(16, 7)}})}, false);
    TextureModelFiles m = WriteModel("m.tmc", {{1, t.section}, {2, x.section}, {3, ttc}}, {texBlock, {}, {}});

    const Bytes bytes = m.tmc.bytes;
    // Chosen for arithmetic on offsets and lengths: 0xFFFFFFFF wraps to 0 when 1 is added,
    // 0x7FFFFFF0 lies just under the signed limit, and 0 removes a length or an offset.
    const std::uint32_t nasty[] = {0xFFFFFFFFu, 0x7FFFFFF0u, 0x00010000u, 0};
    const std::size_t begin = m.tmc.positions.at(1);
    for (std::size_t at = begin; at + 4 <= bytes.size(); at += 4) {
        for (std::uint32_t v : nasty) {
            // A fresh copy each time, so damage does not pile up and a failure can be traced to
            // one word and one value.
            Bytes damaged = bytes;
            std::memcpy(damaged.data() + at, &v, 4);
            WriteFile("m.tmc", damaged);
            Parse("m.tmc", true);
        }
    }
    // One walk after all rounds is enough, since exported files stay in place. Texture names come
    // from the damaged file, so a changed name could otherwise put a file beside the dds folder.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).generic_string();
        EXPECT_TRUE(rel.rfind("dds", 0) == 0 || rel == "m.tmc" || rel == "m.tmcl") << rel;
    }
}
