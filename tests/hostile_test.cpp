// Damaged and hostile files: whatever the bytes, reading, unpacking and repacking must neither
// crash nor write outside the expected folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/textures.h"
#include "tmc/tmcreader.h"
#include "edit/unpack.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The companion has to be built first, because section 3 is made from its layout. It is handed
// back through the parameter so that a test can write its bytes out as m.tmcl.
TmcLayout SampleModel(CompanionLayout& companion)
{
    Companion c;
    c.vtxBlock = Bytes(96, 1);
    c.idxBlock = Bytes(32, 2);
    companion = BuildCompanion(c);
    Tmc tmc;
    Block geo;
    geo.name = "MdlGeo";
    geo.children.push_back(Block {.name = "ObjGeo"});
    tmc.sections[0] = BuildBlock(geo, false);
    tmc.sections[1] = RawSection("BldRev", Bytes(20, 3));
    tmc.sections[3] = LHeaderSection(companion, false);
    tmc.sections[5] = RawSection("IA", Bytes(12, 0));
    return BuildTmc(tmc);
}

// A refused file is an acceptable outcome, so the read result only decides whether unpacking runs.
// The captured output is thrown away.
void ParseAndUnpack(const std::string& path)
{
    TmcModel model;
    Diagnostics diagnostics;
    testing::internal::CaptureStdout();
    if (ReadWritingTextures(path, 0, diagnostics, model))
        UnpackTmc(model, diagnostics);
    testing::internal::GetCapturedStdout();
}

// Everything written must stay inside the scratch folder's expected outputs.
void ExpectOnlyExpectedOutputs(const std::string& dir)
{
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).generic_string();
        // rfind at position 0 is a prefix test: it accepts the folder itself and everything below
        // it.
        bool expected = rel.rfind("_unpack", 0) == 0 || rel.rfind("dds", 0) == 0 || rel == "m.tmc" || rel == "m.tmcl" ||
                        rel == "_repack.tmc";
        EXPECT_TRUE(expected) << rel;
    }
}

} // namespace

TEST(Hostile, TruncatedFilesAtEveryLength)
{
    std::string dir = ScratchDir("hostile");
    CompanionLayout companion;
    Bytes bytes = SampleModel(companion).bytes;
    // Every length up to 200 is tried, then every seventh: 199, 200, 207, 214.
    for (std::size_t len = 0; len <= bytes.size(); len += (len < 200 ? 1 : 7)) {
        WriteFile("m.tmc", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(len)));
        ParseAndUnpack("m.tmc");
    }
    // The loop above leaves a cut model behind; the whole one is put back so that only the
    // companion is damaged next.
    WriteFile("m.tmc", bytes);
    for (std::size_t len = 0; len <= companion.bytes.size(); len += 13) {
        WriteFile("m.tmcl", Bytes(companion.bytes.begin(), companion.bytes.begin() + static_cast<long>(len)));
        ParseAndUnpack("m.tmc");
    }
    ExpectOnlyExpectedOutputs(dir);
}

TEST(Hostile, CorruptedWordsAndGarbage)
{
    std::string dir = ScratchDir("hostile");
    CompanionLayout companion;
    Bytes bytes = SampleModel(companion).bytes;
    WriteFile("m.tmcl", companion.bytes);
    std::mt19937 rng(12345);
    const std::uint32_t nasty[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u, 48, 0x10000};
    for (int round = 0; round < 400; ++round) {
        // Each round damages a fresh copy, so at most four words differ from the sample.
        Bytes damaged = bytes;
        for (int k = 0; k < 4; ++k) {
            // The remainder is taken before the mask, which rounds down to a multiple of 4: 103
            // becomes 100. The four bytes written there stay inside the buffer.
            std::size_t at = rng() % (damaged.size() - 4) & ~std::size_t(3);
            std::uint32_t v = nasty[rng() % std::size(nasty)];
            std::memcpy(damaged.data() + at, &v, 4);
        }
        WriteFile("m.tmc", damaged);
        ParseAndUnpack("m.tmc");
    }
    for (int round = 0; round < 50; ++round) {
        Bytes garbage(rng() % 4096);
        for (auto& b : garbage)
            b = static_cast<std::uint8_t>(rng());
        // Garbage of 0 to 3 bytes has no room for the four-byte tag and stays as it is.
        if (garbage.size() >= 4)
            std::memcpy(garbage.data(), "TMC\0", 4);
        WriteFile("m.tmc", garbage);
        ParseAndUnpack("m.tmc");
        fs::create_directories("_unpack");
        WriteFile("_unpack/_hdr.dat", garbage);
        RunTool({"tmcrepack"});
    }
    ExpectOnlyExpectedOutputs(dir);
}
