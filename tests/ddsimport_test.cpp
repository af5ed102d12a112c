// ngpcImportDDS: the TTDM (and, for game type 3, companion and LHeader) it writes, the ".old"
// copies, and the rebuilt "_repack.tmc" read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "fixture/capture.h"
#include "fixture/textures.h"
#include "tmc/tmcreader.h"
#include "edit/ddsimport.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The two blocks differ in length and fill, so swapping or mixing them up would show when they are
// read back.
const Bytes kVtx(96, 0x5A);
const Bytes kIdx(40, 0x1D);
// A recognisable tag that must turn up again in the rebuilt companion and in the model read back.
constexpr std::uint32_t kTag = 0x7A6B5C4D;

// A model in the working directory with one old texture (in the companion for game type 3)
// and the section set unpacked from it.
void MakeUnpackedModel(int gameType)
{
    // The old texture is 48 bytes of one value, unlike the new ones, so leftovers of it would be
    // noticed. For game type 3 the unpacked set also has the LHeader, as 07.dat.
    Ttdm ttdm;
    ttdm.ttdlTag = kTag;
    ttdm.textures.push_back({Bytes(48, 0xEE), gameType == 3});
    TtdmLayout t = BuildTtdm(ttdm, false);
    WriteModel("m.tmc", {{0, RawSection("MdlGeo", Bytes(32, 0))}, {1, t.section}, {2, RawSection("BldRev", Bytes(8, 3))}},
               {t.texBlock, kVtx, kIdx});
    CommandResult r = RunTool({"tmcunpack", "m.tmc", std::to_string(gameType)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Bytes count upwards from seed * 31 and wrap at 256: seed 1 starts at 31. Neighbouring seeds
// start differently, so exchanged files are detected.
Bytes Numbered(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return b;
}

// Rounds up to the next multiple of 16 with zeros: 1000 becomes 1008, 17 becomes 32, and 32 stays
// as it is.
Bytes Padded(Bytes b)
{
    b.resize((b.size() + 15) / 16 * 16, 0);
    return b;
}

std::uint32_t Word(const Bytes& b, std::size_t at) { return ByteReader(b).U32(at); }

// The original model is passed along with the unpacked folder because the import reads it again;
// removing its companion after unpacking makes a game type 3 import fail.
CommandResult Import(const std::string& folder, int gameType)
{
    return RunTool({"ngpcImportDDS", folder, "m.tmc", "_unpack/", std::to_string(gameType)});
}


// Parses "_repack.tmc" (with its companion "_repack.tmcl") and writes its textures.
void ParseRepack(int gameType, TmcModel& model)
{
    // A failure here ends this helper only, so the caller may go on with an incomplete model.
    Diagnostics diagnostics;
    bool ok = ReadWritingTextures("_repack.tmc", gameType, diagnostics, model);
    ASSERT_TRUE(ok) << fixture::TextOf(diagnostics);
}

} // namespace

TEST(DdsImport, OneFileWorkedSizes)
{
    for (int gameType : {0, 3}) {
        SCOPED_TRACE(gameType);
        ScratchDir("import-one");
        MakeUnpackedModel(gameType);
        const Bytes original01 = ReadFile("_unpack/01.dat");
        // These are plain counting bytes without a DDS header; the import stores a .dds file as it
        // is. 1000 is not a multiple of 16, so padded and true lengths can be told apart.
        const Bytes dds = Numbered(1000, 1);
        WriteFile("new/a.dds", dds);

        CommandResult r = Import("new/", gameType);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("\nSuccess!!\n\n"), std::string::npos);
        EXPECT_EQ(ReadFile("_unpack/01.dat.old"), original01);
        // No temporary file may remain once the new section is in place.
        EXPECT_FALSE(fs::exists("_unpack/01.dat.tmp"));

        Bytes ttdm = ReadFile("_unpack/01.dat");
        // The TTDH entry sits 80 bytes into the TTDH, which starts at 48.
        EXPECT_EQ(Word(ttdm, 48 + 80), gameType == 3 ? 1u : 0u);
        // The first word of the entry tells whether the texture is in the companion; this second
        // one is its index there or in the TTDM.
        EXPECT_EQ(Word(ttdm, 48 + 84), 0u);
        TmcModel back;
        ParseRepack(gameType, back);
        ASSERT_EQ(back.m_texArr.size(), 1u);
        if (gameType == 0) {
            // The texture starts at 272 and ends at 1272, which rounds up to 1280. Table 2 still
            // holds the true length of 1000, so the texture comes back without padding.
            ASSERT_EQ(ttdm.size(), 1280u);
            EXPECT_EQ(Word(ttdm, 16), 1280u);
            EXPECT_EQ(Word(ttdm, 160), 272u); // table 1
            EXPECT_EQ(Word(ttdm, 176), 1000u); // table 2
            EXPECT_EQ(Bytes(ttdm.begin() + 272, ttdm.begin() + 1272), dds);
            EXPECT_FALSE(fs::exists("_repack.tmcl"));
            EXPECT_EQ(ReadFile("dds/_repack/00.dds"), dds);
        } else {
            // No texture data stays in the TTDM. The TTDL at 160 has 80 bytes before its tables,
            // and two tables of 16 bytes bring the end to 272.
            ASSERT_EQ(ttdm.size(), 272u);
            EXPECT_EQ(Word(ttdm, 40), 160u);       // TTDL position
            EXPECT_EQ(Word(ttdm, 160 + 80), 64u);  // TTDL table 1
            EXPECT_EQ(Word(ttdm, 160 + 96), 1008u); // TTDL table 2: the padded length
            Bytes tmcl = ReadFile("_repack.tmcl");
            // The texture block begins at 128 and takes 1072 bytes: 64 before the texture plus
            // 1008 padded. Vertices (96) and indices (40) follow, 1336 in all.
            ASSERT_EQ(tmcl.size(), 128u + 1072 + kVtx.size() + kIdx.size());
            EXPECT_EQ(Word(tmcl, 0), 3u);
            EXPECT_EQ(Word(tmcl, 4), tmcl.size());
            EXPECT_EQ(Word(tmcl, 8), kTag);
            EXPECT_EQ(Word(tmcl, 128), 1u);
            EXPECT_EQ(Word(tmcl, 132), 1072u);
            // The tag stands both in the companion's header and 8 bytes into its texture block,
            // and the two must agree.
            EXPECT_EQ(Word(tmcl, 136), kTag);
            // With game type 3 the LHeader is rewritten too, because it describes blocks whose
            // size has changed.
            EXPECT_TRUE(fs::exists("_unpack/07.dat.old"));
            // The companion tables record the padded length, so the true end of the file is lost
            // and the zeros come back with it.
            EXPECT_EQ(ReadFile("dds/_repack/00.dds"), Padded(dds));
            EXPECT_EQ(back.m_vtxBlockData, kVtx);
            EXPECT_EQ(back.m_idxBlockData, kIdx);
            EXPECT_EQ(back.m_texBlockSize, 1072u);
            EXPECT_EQ(back.m_ttdlTag, kTag);
        }
    }
}

TEST(DdsImport, FiveFilesInListingOrder)
{
    for (int gameType : {0, 3}) {
        SCOPED_TRACE(gameType);
        ScratchDir("import-five");
        MakeUnpackedModel(gameType);
        // Listed case-insensitively by name; other files do not count.
        const char* names[] = {"b.DDS", "A.dds", "c.dds", "D.dds", "e.dds"};
        // Sizes belong to the names at the same position. 17, 1000 and 5 need padding to 16, while
        // 32 and 64 do not.
        const std::size_t sizes[] = {17, 1000, 32, 5, 64};
        for (int i = 0; i < 5; ++i)
            WriteFile(std::string("new/") + names[i], Numbered(sizes[i], static_cast<std::uint8_t>(i)));
        // Neither another extension nor .dds in the middle of a name makes a file a texture.
        WriteFile("new/notes.txt", Bytes(10, 1));
        WriteFile("new/z.dds.bak", Bytes(10, 1));
        // Maps texture number to position in names. A plain byte-wise sort would put the capitals
        // first and give A, D, b, c, e.
        const int order[] = {1, 0, 2, 3, 4}; // A, b, c, D, e

        // The folder is given without a trailing slash here, unlike in the other tests.
        CommandResult r = Import("new", gameType);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        Bytes ttdm = ReadFile("_unpack/01.dat");
        // T = 32: each table holds five entries and 12 zero bytes.
        const std::size_t h = 32 * 7 + 32;
        EXPECT_EQ(Word(ttdm, 48 + 32), 64u); // TTDH table 1
        // Entries of 32 bytes follow the 64-byte head and the 32-byte table, so the last starts at
        // 224 and ends at 256, which is h.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Word(ttdm, 48 + 64 + 4 * i), 64u + 32 + 32 * i);
        // Texture positions and lengths come straight after the TTDH at 304 for game type 0. For
        // game type 3 the TTDL starts there and its tables lie 80 bytes further in.
        std::size_t table1 = gameType == 3 ? 48 + h + 80 : 48 + h;
        for (std::size_t at : {std::size_t(48 + 64), table1, table1 + 32})
            EXPECT_EQ(Bytes(ttdm.begin() + at + 20, ttdm.begin() + at + 32), Bytes(12, 0)) << at;

        TmcModel back;
        ParseRepack(gameType, back);
        ASSERT_EQ(back.m_texArr.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            Bytes want = Numbered(sizes[order[i]], static_cast<std::uint8_t>(order[i]));
            EXPECT_EQ(ReadFile(FormatString("dds/_repack/%02d.dds", i)), gameType == 3 ? Padded(want) : want) << i;
        }
    }
}

// The .old copy goes back one step only: after two imports it holds the result of the first, and
// the section as first unpacked is gone.
TEST(DdsImport, SecondImportReplacesTheOldCopy)
{
    for (int gameType : {0, 3}) {
        SCOPED_TRACE(gameType);
        ScratchDir("import-twice");
        MakeUnpackedModel(gameType);
        WriteFile("first/a.dds", Bytes(20, 1));
        WriteFile("second/a.dds", Bytes(40, 2));
        ASSERT_EQ(Import("first/", gameType).exitCode, 0);
        const Bytes first01 = ReadFile("_unpack/01.dat");
        // Read for both game types, but compared only for type 3, where the LHeader is replaced as
        // well.
        const Bytes first07 = ReadFile("_unpack/07.dat");
        ASSERT_EQ(Import("second/", gameType).exitCode, 0);
        EXPECT_EQ(ReadFile("_unpack/01.dat.old"), first01);
        if (gameType == 3)
            EXPECT_EQ(ReadFile("_unpack/07.dat.old"), first07);
        EXPECT_NE(ReadFile("_unpack/01.dat"), first01);
    }
}

TEST(DdsImport, FailuresWriteNothing)
{
    ScratchDir("import-fail");
    MakeUnpackedModel(0);
    const Bytes original01 = ReadFile("_unpack/01.dat");
    fs::create_directories("empty");
    WriteFile("new/a.dds", Bytes(20, 1));
    WriteFile("afile", Bytes(1, 0));
    // Each case fails for a different reason: no folder name, a folder without textures, an output
    // path that is a plain file, and a model lacking what game type 3 needs.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"ngpcImportDDS", "", "m.tmc", "_unpack/", "0"}, "ERROR!! ddsFolderPath is empty string! \n"},
        {{"ngpcImportDDS", "empty/", "m.tmc", "_unpack/", "0"},
         "ERROR!! No texture files found. \nERROR!! No dds file found in ddsFolderPath! empty/\n"},
        {{"ngpcImportDDS", "new/", "m.tmc", "afile/", "0"}, "ERROR!! Cannot write afile/: it is not a folder\n"},
        // Game type 3 needs the model's LHeader and companion blocks; this model is read
        // without its companion.
        {{"ngpcImportDDS", "new/", "nolh.tmc", "_unpack/", "3"}, "ERROR!! The model has no LHeader section that can be rebuilt! nolh.tmc\n"},
    };
    Ttdm ttdm;
    ttdm.textures.push_back({Bytes(16, 1), true});
    Tmc plain;
    // Only the TTDM is put in, so the model has textures but no LHeader.
    plain.sections[1] = BuildTtdm(ttdm, false).section;
    WriteFile("nolh.tmc", BuildTmc(plain).bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CommandResult r = RunTool(c.args);
        // The error has to stand directly before the closing failure text, so a further error
        // after it would fail the check.
        EXPECT_NE(r.output.find(c.message + "\nFailed!!\n\n"), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile("_unpack/01.dat"), original01);
        EXPECT_FALSE(fs::exists("_unpack/01.dat.old"));
        EXPECT_FALSE(fs::exists("_repack.tmc"));
    }
}

TEST(DdsImport, CompanionBlocksThatWereNotReadAreRefused)
{
    ScratchDir("import-nocompanion");
    MakeUnpackedModel(3);
    // Removed after unpacking, so the unpacked set is complete and only the second reading of the
    // model can miss the blocks.
    fs::remove("m.tmcl");
    WriteFile("new/a.dds", Bytes(20, 1));
    CommandResult r = Import("new/", 3);
    EXPECT_NE(r.output.find("ERROR!! The vertex and index blocks could not be read from m.tmcl!\n"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists("_unpack/01.dat.old"));
    EXPECT_FALSE(fs::exists("_repack.tmcl"));
}

TEST(DdsImport, RebuiltLHeaderPointsAtTheNewTextureBlock)
{
    // The old companion keeps its texture block at 256; the rebuilt one holds it at 128, and the
    // LHeader must say so for the textures to be found again.
    ScratchDir("import-texoffset");
    Ttdm ttdm;
    ttdm.textures.push_back({Bytes(48, 0xEE), true});
    TtdmLayout t = BuildTtdm(ttdm, false);
    // Built by hand, because this test needs a texture block at a place the rebuilt companion does
    // not use.
    CompanionLayout companion;
    ByteWriter w(false);
    w.Zeros(256);
    const Bytes* blocks[3] = {&t.texBlock, &kVtx, &kIdx};
    // The order is textures, vertices, indices. Offsets are taken before each block is appended,
    // so the first is 256 and each later one is the end of the block before.
    for (int k = 0; k < 3; ++k) {
        companion.offsets[k] = static_cast<std::uint32_t>(w.Size());
        companion.sizes[k] = static_cast<std::uint32_t>(blocks[k]->size());
        w.Raw(*blocks[k]);
    }
    companion.bytes = w.Bytes();
    Tmc tmc;
    tmc.sections = {{0, RawSection("MdlGeo", Bytes(32, 0))}, {1, t.section}, {7, LHeaderSection(companion, false)}};
    WriteFile("m.tmc", BuildTmc(tmc).bytes);
    WriteFile("m.tmcl", companion.bytes);
    ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", "3"}).exitCode, 0);
    // 64 is a multiple of 16, so no padding is added and the file can be compared directly.
    WriteFile("new/a.dds", Numbered(64, 9));
    ASSERT_EQ(Import("new/", 3).exitCode, 0);

    TmcModel back;
    ParseRepack(3, back);
    // A stale LHeader would still say 256, which in the new companion lies inside the texture
    // block.
    EXPECT_EQ(back.m_texBlockOffset, 128u);
    EXPECT_EQ(ReadFile("dds/_repack/00.dds"), Numbered(64, 9));
    EXPECT_EQ(back.m_vtxBlockData, kVtx);
}

TEST(DdsImport, TheSectionsAreFoundByTheirTags)
{
    // The new TTDM (and for game type 3 the LHeader) goes over the slot whose section carries its
    // tag, wherever that is; the other sections' files stay as they were.
    struct Case {
        const char* name;
        int gameType;
        // Slot numbers double as file names in the unpacked folder: slot 11 is 11.dat.
        int ttdmSlot;
        int lHeaderSlot;
    } cases[] = {
        {"games' slots", 3, 1, 7},
        {"textures in slot 11", 0, 11, 7},
        {"textures in 2, LHeader in 9", 3, 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir("import-slots");
        Ttdm ttdm;
        ttdm.textures.push_back({Bytes(16, 1), c.gameType == 3});
        TtdmLayout t = BuildTtdm(ttdm, false);
        std::map<int, Bytes> sections = {{0, RawSection("MdlGeo", Bytes(32, 0))}, {c.ttdmSlot, t.section}};
        // Puts an unrelated section into slot 1 when the textures are elsewhere. An import that
        // wrote to slot 1 regardless would change 01.dat and be caught in the comparison below.
        if (c.ttdmSlot != 1)
            sections[1] = RawSection("BldRev", Bytes(8, 0));
        WriteModel("m.tmc", sections, {t.texBlock, kVtx, kIdx}, false, c.lHeaderSlot);
        ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", std::to_string(c.gameType)}).exitCode, 0);
        std::map<std::string, Bytes> before = FolderSnapshot("_unpack");
        WriteFile("new/a.dds", Numbered(32, 4));
        CommandResult r = Import("new/", c.gameType);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("Warning!"), std::string::npos) << r.output;

        std::map<std::string, Bytes> after = FolderSnapshot("_unpack");
        const std::string ttdmFile = FormatString("%02d.dat", c.ttdmSlot);
        const std::string lHeaderFile = FormatString("%02d.dat", c.lHeaderSlot);
        // The copy must be byte for byte what the slot held before the import.
        EXPECT_EQ(after[ttdmFile + ".old"], before[ttdmFile]);
        const Bytes written = ReadFile("_unpack/" + ttdmFile);
        // Guards the next line, which builds a string from the first four bytes.
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "TTDM");
        for (const auto& [name, bytes] : before) {
            // The LHeader is exempt only for game type 3; for type 0 its file must stay unchanged
            // too.
            if (name == ttdmFile || (c.gameType == 3 && name == lHeaderFile))
                continue;
            // Looking up a missing name in the map yields empty bytes, so a deleted file with
            // content fails here as well.
            EXPECT_EQ(after[name], bytes) << name;
        }
        TmcModel back;
        ParseRepack(c.gameType, back);
        ASSERT_EQ(back.m_texArr.size(), 1u);
        EXPECT_EQ(ReadFile("dds/_repack/00.dds"), Numbered(32, 4));
        if (c.gameType == 3)
            EXPECT_EQ(back.m_vtxBlockData, kVtx);
    }
}

TEST(DdsImport, AModelWithoutTexturesIsRefusedAndNothingIsWritten)
{
    ScratchDir("import-nottdm");
    // No slot has a TTDM and the texture block is empty, but vertices and indices are present, so
    // only the lack of textures can be the reason for refusal.
    WriteModel("m.tmc", {{0, RawSection("MdlGeo", Bytes(32, 0))}, {1, RawSection("BldRev", Bytes(8, 0))}},
               {Bytes(), kVtx, kIdx});
    for (int gameType : {0, 3}) {
        SCOPED_TRACE(gameType);
        ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", std::to_string(gameType)}).exitCode, 0);
        WriteFile("new/a.dds", Bytes(16, 2));
        // Taken after unpacking and after writing the new file, so any difference found later can
        // only come from the import.
        const std::map<std::string, Bytes> before = FolderSnapshot(".");
        CommandResult r = Import("new/", gameType);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output.find("Success"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("ERROR!! The model has no TTDM section to hold the textures! m.tmc\n"), std::string::npos)
            << r.output;
        // The snapshot covers the whole working folder, so it rules out .old copies, changed
        // sections and a _repack.tmc at once.
        EXPECT_EQ(FolderSnapshot("."), before);
    }
}
