/*
 * Runs the tmcunpack and tmcrepack tools on small built TMC files and checks the dumped sections,
 * the rebuilt file and the exit codes. Unpacking writes _hdr.dat and one numbered .dat file per
 * used slot into an _unpack folder beside the model; repacking reads _unpack in the current folder
 * and writes _repack.tmc there. The tools hand data to each other only through these files, so
 * unpacking has to come first unless a test writes the set by hand. Each test starts with its own
 * scratch folder call, as the file names are the same throughout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "base/paths.h"
#include "base/bytereader.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Covers both special places of the layout, after slot 0 and before slot 24, and leaves gaps such
// as 3 and 4 so that empty table entries are tested too.
const int kSlots[] = {0, 1, 2, 5, 23, 24, 25, 30};

// Even slots get a table section and odd ones a raw section. Slot 2 has a body of 13 + 2 = 15
// bytes, slot 5 one of 7 + 15 = 22; filling with the slot number makes a misplaced section
// visible.
Bytes Section(int slot, bool big)
{
    // Table and raw sections of odd lengths, so padding shows.
    if (slot % 2 == 0) {
        Block b;
        b.name = "Sec" + std::to_string(slot);
        b.body = Bytes(static_cast<std::size_t>(13 + slot), static_cast<std::uint8_t>(slot));
        return BuildBlock(b, big);
    }
    return RawSection("Raw" + std::to_string(slot), Bytes(static_cast<std::size_t>(7 + 3 * slot), static_cast<std::uint8_t>(slot)));
}

Tmc SampleTmc(bool big)
{
    Tmc tmc;
    tmc.bigEndian = big;
    tmc.slotCount = 32;
    for (int slot : kSlots)
        tmc.sections[slot] = Section(slot, big);
    return tmc;
}

// Rounds v up to a multiple of a, which must not be 0: with a = 16, 17 gives 32 and 16 stays 16.
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// list.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Recomputes the expected position of every section from the dumped files and compares it with the
// rebuilt table, for both byte orders.
TEST(UnpackRepack, RoundTripFollowsTheLayoutRules)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        ScratchDir("repack");
        Tmc tmc = SampleTmc(big);
        TmcLayout layout = BuildTmc(tmc);
        WriteFile("m.tmc", layout.bytes);

        CommandResult unpack = RunTool({"tmcunpack", "m.tmc", "0"});
        ASSERT_EQ(unpack.exitCode, 0) << unpack.output;
        EXPECT_EQ(unpack.output, "Info: Parsing m.tmc....\n\nSuccess!!\n\n");
        EXPECT_EQ(FilesIn("_unpack"), (std::vector<std::string> {"00.dat", "01.dat", "02.dat", "05.dat", "23.dat",
                                                                  "24.dat", "25.dat", "30.dat", "_hdr.dat"}));
        Bytes hdr = ReadFile("_unpack/_hdr.dat");
        EXPECT_EQ(hdr, Bytes(layout.bytes.begin(), layout.bytes.begin() + layout.positions[0]));
        // Raw sections run to the next section, so they carry the alignment gap.
        EXPECT_EQ(ReadFile("_unpack/01.dat").size(), layout.positions[2] - layout.positions[1]);
        // A table section is dumped without the gap that follows it, so it equals the built bytes
        // exactly.
        EXPECT_EQ(ReadFile("_unpack/00.dat"), tmc.sections[0]);

        CommandResult repack = RunTool({"tmcrepack"});
        ASSERT_EQ(repack.exitCode, 0);
        EXPECT_EQ(repack.output, "\nSuccess!!\n\n");
        Bytes out = ReadFile("_repack.tmc");
        ByteReader r(out, big);

        // The header block grows to hold the marker and keeps everything else.
        const std::uint64_t h = AlignUp(hdr.size(), 16) + 16;
        // The marker holds NUL bytes, so all 16 bytes are compared by length and not as a string.
        EXPECT_EQ(0, std::memcmp(out.data() + h - 16, "kerrowind\0\0\0\0\0\0\0", 16));
        EXPECT_EQ(0, std::memcmp(out.data() + 80, "fixture", 7));
        EXPECT_EQ(r.U32(16), out.size());
        EXPECT_EQ(out.size() % 8192, 0u);
        EXPECT_EQ(r.U32(24), 8u);

        // The running position where the next section should start; the first one follows the
        // enlarged header directly.
        std::uint64_t c = h;
        int previous = 0;
        for (int slot = 0; slot < 32; ++slot) {
            std::uint32_t entry = r.U32(96 + 4 * slot);
            if (!tmc.sections.count(slot)) {
                EXPECT_EQ(entry, 0u) << slot;
                continue;
            }
            // Applies once, at the first used slot from 24 on. Slot 25 then follows slot 24 with
            // 16-byte alignment only.
            if (slot >= 24 && previous < 24)
                c = AlignUp(c, 8192);
            EXPECT_EQ(entry, c) << slot;
            Bytes file = ReadFile(FormatString("_unpack/%02d.dat", slot));
            EXPECT_EQ(0, std::memcmp(out.data() + entry, file.data(), file.size())) << slot;
            // Whatever follows slot 0 starts on a multiple of 8192; the others are padded to 16.
            c = AlignUp(c + file.size(), slot == 0 ? 8192 : 16);
            previous = slot;
        }
        EXPECT_EQ(out.size(), AlignUp(c, 8192));

        // Unpacking and repacking the rebuilt file gives it back unchanged.
        fs::rename("_repack.tmc", "again.tmc");
        ASSERT_EQ(RunTool({"tmcunpack", "again.tmc", "0"}).exitCode, 0);
        ASSERT_EQ(RunTool({"tmcrepack"}).exitCode, 0);
        EXPECT_EQ(ReadFile("_repack.tmc"), out);
    }
}

// The third argument is the last slot to include: 3 gives 0, 1, 2 because slot 3 is empty, and 24
// includes slot 24 itself. Negative numbers and numbers past the table select everything, as does
// leaving the argument out.
TEST(UnpackRepack, LastSlotLimitsTheSet)
{
    ScratchDir("repack");
    WriteFile("m.tmc", BuildTmc(SampleTmc(false)).bytes);
    ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", "0"}).exitCode, 0);
    const std::vector<int> all(std::begin(kSlots), std::end(kSlots));
    struct Case {
        std::vector<std::string> args;
        std::vector<int> slots;
    } cases[] = {
        {{"tmcrepack", "x", "3"}, {0, 1, 2}},
        {{"tmcrepack", "x", "24"}, {0, 1, 2, 5, 23, 24}},
        {{"tmcrepack", "x", "0"}, {0}}, // (not a number is a usage error: tests/arguments_test.cpp)
        {{"tmcrepack", "x", "-5"}, all},
        {{"tmcrepack", "x", "1000"}, all},
        {{"tmcrepack", "x"}, all},
        {{"TMCREPACK"}, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(RunTool(c.args).exitCode, 0);
        Bytes out = ReadFile("_repack.tmc");
        ByteReader r(out);
        EXPECT_EQ(r.U32(24), c.slots.size());
        for (int slot = 0; slot < 32; ++slot) {
            // The table keeps its 32 entries even for a smaller set; slots left out read as 0.
            bool expected = std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
            EXPECT_EQ(r.U32(96 + 4 * slot) != 0, expected) << "slot " << slot;
        }
    }
}

// A dump left from an earlier run would be picked up by a later repack, so 30.dat must vanish once
// the model no longer has slot 30.
TEST(UnpackRepack, UnpackReplacesAnEarlierSetAndUsesTheModelsFolder)
{
    std::string dir = ScratchDir("repack");
    Tmc tmc = SampleTmc(false);
    WriteFile("models/a.tmc", BuildTmc(tmc).bytes);
    ASSERT_EQ(RunTool({"tmcunpack", "models/a.tmc", "0"}).exitCode, 0);
    EXPECT_TRUE(fs::exists("models/_unpack/30.dat"));
    tmc.sections.erase(30);
    tmc.sections[100] = Section(100, false);
    // Slot 100 needs a table of at least 101 entries, and its file name grows to three digits.
    tmc.slotCount = 101;
    WriteFile("models/a.tmc", BuildTmc(tmc).bytes);
    ASSERT_EQ(RunTool({"tmcunpack", "models/a.tmc", "0"}).exitCode, 0);
    EXPECT_FALSE(fs::exists("models/_unpack/30.dat"));
    EXPECT_TRUE(fs::exists("models/_unpack/100.dat"));
}

// Each header is a step less broken than the last: no folder, no file, 20 bytes, then a block
// whose table cannot fit.
TEST(UnpackRepack, RepackRefusesUnusableHeaderBlocks)
{
    ScratchDir("repack");
    EXPECT_EQ(RunTool({"tmcrepack"}).output, "\nFailed!!\n\n"); // no _unpack/
    fs::create_directory("_unpack");
    EXPECT_EQ(RunTool({"tmcrepack"}).exitCode, 1); // no _hdr.dat

    WriteFile("_unpack/_hdr.dat", Bytes(20, 0));
    CommandResult shortHeader = RunTool({"tmcrepack"});
    EXPECT_EQ(shortHeader.exitCode, 1);
    EXPECT_NE(shortHeader.output.find("ERROR!! "), std::string::npos);

    // The block is 48 bytes long in all, while 1000 entries of 4 bytes would need 4000.
    ByteWriter w;
    w.Name("TMC", 8);
    w.Zeros(4);
    w.U32(48);
    w.U32(0);
    w.U32(1000); // count1: a table far larger than the block
    w.Zeros(4 * 6);
    w.PutU32(32, 48);
    WriteFile("_unpack/_hdr.dat", w.Bytes());
    EXPECT_EQ(RunTool({"tmcrepack"}).exitCode, 1);
    // None of the refused runs may leave an output file behind.
    EXPECT_FALSE(fs::exists("_repack.tmc"));
}

// The marker counts only if a NUL follows its nine letters. With an X there, the header is treated
// as unmarked and grows by 16; with the NUL it keeps its size. The entry of slot 0 shows this,
// since that section starts right after the header.
TEST(UnpackRepack, MarkerNeedsItsNulByte)
{
    ScratchDir("repack");
    Tmc tmc;
    tmc.sections[0] = Section(0, false);
    TmcLayout layout = BuildTmc(tmc);
    Bytes hdr(layout.bytes.begin(), layout.bytes.begin() + layout.positions[0]);
    std::memcpy(hdr.data() + hdr.size() - 16, "kerrowindX", 10);
    fs::create_directory("_unpack");
    WriteFile("_unpack/_hdr.dat", hdr);
    WriteFile("_unpack/00.dat", tmc.sections[0]);
    ASSERT_EQ(RunTool({"tmcrepack"}).exitCode, 0);
    Bytes out = ReadFile("_repack.tmc");
    EXPECT_EQ(ByteReader(out).U32(96), hdr.size() + 16);

    std::memcpy(hdr.data() + hdr.size() - 16, "kerrowind\0", 10);
    WriteFile("_unpack/_hdr.dat", hdr);
    ASSERT_EQ(RunTool({"tmcrepack"}).exitCode, 0);
    out = ReadFile("_repack.tmc");
    EXPECT_EQ(ByteReader(out).U32(96), hdr.size());
}
