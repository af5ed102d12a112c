// The export driver: model parse, data file choice and the messages of its table, on models
// without a skeleton, so every conversion ends "Convert failed" and writes no FBX.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/capture.h"
#include "fbx/tmc2fbx.h"
#include "fixture/builder.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// A TMC whose LHeader places a vertex block in the companion (when `vertexBlock` is set).
std::string WriteModel(const std::string& dir, const std::string& name, bool vertexBlock, bool writeCompanion)
{
    // The index block is present in both variants, so the companion has content even without a
    // vertex block; only the vertex block decides which file the converter reads as data.
    Companion c;
    if (vertexBlock)
        c.vtxBlock = Bytes(64, 1);
    c.idxBlock = Bytes(16, 2);
    CompanionLayout layout = BuildCompanion(c);
    Tmc tmc;
    tmc.sections[0] = RawSection("BldRev", Bytes(20, 3));
    // The section is built from the layout whether or not the companion is written, so a model can
    // point to a file that is not on disk.
    tmc.sections[1] = LHeaderSection(layout, false);
    std::string path = dir + name + ".tmc";
    WriteFile(path, BuildTmc(tmc).bytes);
    if (writeCompanion)
        WriteFile(dir + name + ".tmcl", layout.bytes);
    return path;
}

struct ConvertRun {
    bool ok;
    std::string output;
};

ConvertRun Convert(const std::string& tmc, std::int32_t gameType = 0, bool exportSkeleton = true)
{
    TmcToFbx converter;
    Diagnostics diagnostics;
    // The output name is appended to the whole model path, so "m.tmc" would give "m.tmc.fbx", the
    // name a later test looks for.
    bool ok = converter.Convert(tmc, tmc + ".fbx", gameType, exportSkeleton, true, true, false, diagnostics);
    return {ok, fixture::TextOf(diagnostics)};
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The length test must come first: with a tail longer than the text, the unsigned subtraction
    // would wrap.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(TmcToFbx, UnreadableModelFailsTheParse)
{
    std::string dir = ScratchDir("tmc2fbx_parse");
    ConvertRun r = Convert(dir + "missing.tmc");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "ERROR! parse gmd failed. " + dir + "missing.tmc\n");
}

TEST(TmcToFbx, VertexBlockInTheCompanionMakesItTheDataFile)
{
    std::string dir = ScratchDir("tmc2fbx_companion");
    // The companion stays unwritten so that opening it fails, and the error message then reveals
    // which path was chosen.
    std::string tmc = WriteModel(dir, "m", true, false);
    ConvertRun r = Convert(tmc);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(EndsWith(r.output, "ERROR! Open data file failed. " + dir + "m.tmcl\n")) << r.output;

    // Game types 5 and 6 name the companion ".ttgl".
    r = Convert(tmc, 5);
    EXPECT_TRUE(EndsWith(r.output, "ERROR! Open data file failed. " + dir + "m.ttgl\n")) << r.output;
}

TEST(TmcToFbx, WithoutSkeletonAndSkinNoFileIsWritten)
{
    std::string dir = ScratchDir("tmc2fbx_noskin");
    std::string tmc = WriteModel(dir, "m", true, true);
    ConvertRun r = Convert(tmc);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(EndsWith(r.output, "ERROR! Convert failed. " + dir + "m.tmcl\n")) << r.output;
    EXPECT_FALSE(fs::exists(tmc + ".fbx"));

    // Switching the skeleton export off must end in the same failure, not in an FBX without bones.
    r = Convert(tmc, 0, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(EndsWith(r.output, "ERROR! Convert failed. " + dir + "m.tmcl\n")) << r.output;
}

TEST(TmcToFbx, WithoutVertexBlockTheTmcIsTheDataFile)
{
    std::string dir = ScratchDir("tmc2fbx_tmcdata");
    // A companion lies beside the model here, yet the message must name the TMC: the choice
    // follows the vertex block, not the presence of the file.
    std::string tmc = WriteModel(dir, "m", false, true);
    ConvertRun r = Convert(tmc);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(EndsWith(r.output, "ERROR! Convert failed. " + tmc + "\n")) << r.output;
}
