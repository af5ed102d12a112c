// glb2tmc of a GLB that was not edited gives back the model and its companion byte for byte: for
// characters in every element type code of both type families, every game type, both byte
// orders, buffers in the companion and in the TMC, strips and lists, with and without flipV, with
// and without a skeleton, and the bundled sample in every game type; given the switches tmc2glb
// was given, or left to find them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixture/glbedit.h"
#include "tmc/tmcreader.h"

using namespace fixture;

namespace {

struct Case {
    std::string name;
    CharacterDesc character;
    bool flipV = true;
    bool lists = true;
    bool skeleton = true;
};

std::vector<Case> Cases()
{
    struct Row {
        bool ff;
        ElementTypes t;
        int gameType;
        bool big, inCompanion, lists, flipV;
    };
    // Codes above 0xFFFF only fit the 32-bit type words of game types 5 and 6.
    const Row rows[] = {
        {false, {2, 2, kTangent, 0x1A2187, 0x1A2360, 0, 13, 1, 0x1A2286}, 5, false, true, false, false},
        {false, {3, 3, kTangent, 0x20B, 0x2C235F, 0xA, 3, 1, 0x182886}, 6, true, false, true, true},
        {false, {2, 11, kTangent2, 0x20B, 0x80F, 0x80F, 11, 1, 0x10A}, 0, false, true, false, true},
        {false, {3, 0x2A2190, kTangent, 2, 0x808, 0, 11, 2, 5}, 6, true, true, true, false},
        {false, {2, 0x20E, kTangent, 0, 0xA, 0xB, 13, 1, 5}, 1, false, false, false, false},
        {false, {3, 2, kTangent, 0x20B, 0xB, 0, 3, 1, 0x10A}, 2, true, true, true, true},
        {false, {2, 3, kTangent, 0, 0, 0, 13, 1, 5}, 3, false, true, false, true},
        {false, {2, 3, kTangent, 3, 0xA, 0, 3, 1, 5}, 4, true, false, true, true},
        {true, {0x2A23B9, 0x2A2190, kTangent, 0x1A2187, 0x1A2360, 0, 0x1A2086, 1, 0x1A2286}, 6, false, true, true, false},
        {true, {0x811, 0x20E, kTangent, 0x20B, 0x808, 0x80F, 10, 1, 0x10A}, 4, true, false, false, true},
        {true, {0x2A23B9, 3, kTangent2, 3, 0x2C235F, 0, 10, 1, 0x182886}, 5, true, true, false, false},
        {true, {0x811, 2, kTangent, 0, 0xB, 0, 0x1A2086, 1, 0x10A}, 5, false, false, true, true},
    };
    std::vector<Case> cases;
    int n = 0;
    for (const Row& r : rows) {
        Case c;
        c.name = "row" + std::to_string(n++) + "-gt" + std::to_string(r.gameType);
        c.character = ImportCharacter(r.t, r.ff, r.gameType, r.big, r.inCompanion, r.lists);
        c.flipV = r.flipV;
        c.lists = r.lists;
        cases.push_back(c);
    }
    // Static models (no bones), and a skinned one converted without its skeleton.
    for (int gt : {2, 3}) {
        Case c;
        c.name = "static-gt" + std::to_string(gt);
        c.character = ImportCharacter({}, false, gt, gt == 3, gt == 2, true, false);
        cases.push_back(c);
    }
    Case meshOnly = cases[2];
    meshOnly.name = "skeleton-left-out";
    meshOnly.skeleton = false;
    cases.push_back(meshOnly);
    // The bundled sample in every game type and both byte orders.
    for (int gt = 0; gt < 7; ++gt)
        for (bool big : {false, true}) {
            Case c;
            c.name = "sample-gt" + std::to_string(gt) + (big ? "-be" : "-le");
            c.character = SampleCharacter();
            c.character.gameType = gt;
            c.character.bigEndian = big;
            c.character.buffersInCompanion = !big;
            cases.push_back(c);
        }
    return cases;
}

class Glb2TmcRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(Glb2TmcRoundTrip, UneditedGlbGivesBackTheModelByteForByte)
{
    const Case& c = GetParam();
    const std::string dir = ScratchDir("glb2tmc-rt");
    const std::string tmc = dir + "m.tmc";
    WriteCharacter(c.character, tmc);
    const std::string companion = TmcModel::CompanionPathOf(tmc, c.character.gameType);
    const CommandResult exported = RunTmc2Glb(tmc, c.character.gameType, c.flipV, c.lists, c.skeleton);
    ASSERT_EQ(exported.exitCode, 0) << exported.output;

    const std::string out = dir + "out.tmc";
    const CommandResult imported = RunGlb2TmcTool({"glb2tmc", tmc + ".glb", tmc, std::to_string(c.character.gameType), out,
                                                   c.flipV ? "1" : "0", c.lists ? "1" : "0"});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_NE(imported.output.find("Info: 0 of the model's subsets changed."), std::string::npos) << imported.output;
    EXPECT_EQ(ReadFile(out), ReadFile(tmc));
    const std::string outCompanion = TmcModel::CompanionPathOf(out, c.character.gameType);
    if (c.character.buffersInCompanion)
        EXPECT_EQ(ReadFile(outCompanion), ReadFile(companion));

    // Without the switches: found from the glTF, with the same result.
    const std::string found = dir + "found.tmc";
    const CommandResult detected = RunGlb2TmcTool({"glb2tmc", tmc + ".glb", tmc, std::to_string(c.character.gameType), found});
    ASSERT_EQ(detected.exitCode, 0) << detected.output;
    EXPECT_NE(detected.output.find("Info: 0 of the model's subsets changed."), std::string::npos) << detected.output;
    EXPECT_EQ(ReadFile(found), ReadFile(tmc));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Glb2TmcRoundTrip, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Every fixture imported into Blender 3.4 and exported with its defaults, unedited, comes back byte
// for byte with no subset changed, glb2tmc given no switch (one Blender process for all of them).
TEST(Glb2TmcRoundTripBlender, EveryFixtureThroughBlenderComesBackByteForByte)
{
    if (std::system("command -v blender > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "blender is not installed";
    const std::string dir = ScratchDir("glb2tmc-rt-blender");
    const std::vector<Case> cases = Cases();
    std::string files;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string tmc = dir + std::to_string(k) + "/m.tmc";
        std::filesystem::create_directories(dir + std::to_string(k));
        WriteCharacter(c.character, tmc);
        ASSERT_EQ(RunTmc2Glb(tmc, c.character.gameType, c.flipV, c.lists, c.skeleton).exitCode, 0) << c.name;
        files += " '" + tmc + ".glb' '" + tmc + ".blender.glb'";
    }
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "glb2tmc_blender_noedit.py").string();
    const std::string command =
        "blender -b --factory-startup --python '" + script + "' --" + files + " > '" + dir + "blender.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir + "blender.log").size();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string tmc = dir + std::to_string(k) + "/m.tmc", out = dir + std::to_string(k) + "/out.tmc";
        const CommandResult r =
            RunGlb2TmcTool({"glb2tmc", tmc + ".blender.glb", tmc, std::to_string(c.character.gameType), out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("Info: 0 of the model's subsets changed."), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(out), ReadFile(tmc));
        if (c.character.buffersInCompanion)
            EXPECT_EQ(ReadFile(TmcModel::CompanionPathOf(out, c.character.gameType)),
                      ReadFile(TmcModel::CompanionPathOf(tmc, c.character.gameType)));
    }
}

} // namespace
