// What glb2tmc finds by itself: how tmc2glb read the index buffers and turned V (a given switch the
// glTF contradicts is an error, a glTF that cannot tell keeps the default with one line), a glTF a
// unit change scaled (refused; --scale undoes it, before or after the positional arguments), values
// moved by float noise (their bytes kept), subsets the glTF lacks (said, or emptied with
// --empty-missing) and meshes that match no subset (named by node and mesh).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "fixture/glbedit.h"

using namespace fixture;

namespace {

struct Model {
    std::string dir, tmc;
    Glb glb;
};

// A character of game type 2 written as lists or strips, converted by tmc2glb with the switches.
Model Converted(const std::string& name, bool modelLists, bool flipV, bool readLists)
{
    Model m;
    m.dir = ScratchDir("glb2tmc-detect-" + name);
    m.tmc = m.dir + "m.tmc";
    WriteCharacter(ImportCharacter({}, false, 2, false, true, modelLists), m.tmc);
    EXPECT_EQ(RunTmc2Glb(m.tmc, 2, flipV, readLists).exitCode, 0);
    m.glb = Glb::Read(m.tmc + ".glb");
    return m;
}

CommandResult Import(const Model& m, const Glb& glb, std::vector<std::string> extra = {})
{
    glb.Write(m.dir + "edited.glb");
    std::vector<std::string> args {"glb2tmc", m.dir + "edited.glb", m.tmc, "2", m.dir + "out.tmc"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunGlb2TmcTool(args);
}

bool Has(const CommandResult& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

// Every float of every accessor of an attribute, changed.
void ChangeAll(Glb& glb, const std::string& attribute, const std::function<void(std::vector<float>&, std::size_t)>& change)
{
    for (const nlohmann::json& mesh : glb.json["meshes"])
        for (std::size_t p = 0; p < mesh["primitives"].size(); ++p) {
            const int a = glb.AccessorOf(mesh["name"], attribute, static_cast<int>(p));
            if (a < 0)
                continue;
            std::vector<float> v = glb.Floats(a);
            for (std::size_t k = 0; k < v.size(); ++k)
                change(v, k);
            glb.SetFloats(a, v);
        }
}

struct SwitchCase {
    std::string name;
    bool modelLists, flipV, readLists;
    std::vector<std::string> switches;  // glb2tmc's flipV and triangleList
    std::string error;                  // empty: imported
};

class Glb2TmcDetect : public testing::TestWithParam<SwitchCase> {};

// Unedited: found switches give the model back; given ones stand when they agree.
TEST_P(Glb2TmcDetect, SwitchesAreFoundOrContradicted)
{
    const SwitchCase& c = GetParam();
    const Model m = Converted(c.name, c.modelLists, c.flipV, c.readLists);
    std::vector<std::string> extra = c.switches;
    const CommandResult r = Import(m, m.glb, extra);
    if (!c.error.empty()) {
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(Has(r, c.error)) << r.output;
        EXPECT_FALSE(std::filesystem::exists(m.dir + "out.tmc"));
        return;
    }
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Has(r, "Info: 0 of the model's subsets changed.")) << r.output;
    EXPECT_FALSE(Has(r, "cannot tell")) << r.output;
    EXPECT_EQ(ReadFile(m.dir + "out.tmc"), ReadFile(m.tmc));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Glb2TmcDetect,
    testing::Values(SwitchCase {"lists-found", true, true, true, {}, ""},
                    SwitchCase {"strips-found", false, true, false, {}, ""},
                    SwitchCase {"strips-unflipped-found", false, false, false, {}, ""},
                    SwitchCase {"lists-unflipped-found", true, false, true, {}, ""},
                    SwitchCase {"strips-given", false, true, false, {"1", "0"}, ""},
                    SwitchCase {"strips-contradicted", false, true, false, {"1", "1"},
                                "ERROR!! The switch triangleList 1 contradicts the glTF: its triangles are the model's "
                                "index buffers read as strips (triangleList 0). Leave the switch out or give 0."},
                    SwitchCase {"flip-contradicted", true, false, true, {"1"},
                                "ERROR!! The switch flipV 1 contradicts the glTF: its texture coordinates are the "
                                "model's with V turned over (1 - v) (flipV 0). Leave the switch out or give 0."}),
    [](const testing::TestParamInfo<SwitchCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The loop of the issue: a strips model converted with triangleList 0, an edit, glb2tmc without
// switches: the edited meshes go back as strips (read back as strips, the same triangles).
TEST(Glb2TmcDetectEdit, EditedStripsModelIsWrittenAsStrips)
{
    const Model m = Converted("strips-edit", false, true, false);
    Glb glb = m.glb;
    const int a = glb.AccessorOf("body_00_00", "POSITION");
    std::vector<float> p = glb.Floats(a);
    p[0] += 0.25f;
    glb.SetFloats(a, p);
    const CommandResult r = Import(m, glb);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Has(r, "Info: The glTF's triangles are the model's index buffers read as strips (tmc2glb's "
                       "triangleList 0); they are written back so."))
        << r.output;
    ASSERT_EQ(RunTmc2Glb(m.dir + "out.tmc", 2, true, false).exitCode, 0);
    const Glb back = Glb::Read(m.dir + "out.tmc.glb");
    EXPECT_EQ(back.Floats(back.AccessorOf("body_00_00", "")), glb.Floats(glb.AccessorOf("body_00_00", "")));
    EXPECT_EQ(back.Floats(back.AccessorOf("body_00_00", "POSITION"))[0], p[0]);
}

// Every vertex moved away: no original triangle or texture coordinate is left to tell the reading
// or the V rule; the defaults stay, each said once.
TEST(Glb2TmcDetectEdit, UndecidableReadingKeepsTheDefaultWithOneLine)
{
    const Model m = Converted("undecidable", false, true, false);
    Glb glb = m.glb;
    ChangeAll(glb, "POSITION", [](std::vector<float>& v, std::size_t k) { v[k] += k % 3 == 0 ? 5.0f : 0.0f; });
    const CommandResult r = Import(m, glb);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string line = "Info: The glTF cannot tell how tmc2glb read the model's index buffers (too few of their "
                             "triangles are left in it); they are taken as lists (triangleList 1).\n";
    ASSERT_TRUE(Has(r, line)) << r.output;
    EXPECT_EQ(r.output.find(line), r.output.rfind(line));
    EXPECT_TRUE(Has(r, "Info: The glTF cannot tell whether tmc2glb turned texture V over (too few of the model's "
                       "texture coordinates are left in it); V is taken as the game stores it (flipV 1).\n"))
        << r.output;
    // Given, the switch stands without a word.
    const CommandResult given = Import(m, glb, {"1", "0"});
    ASSERT_EQ(given.exitCode, 0) << given.output;
    EXPECT_FALSE(Has(given, "cannot tell how")) << given.output;
}

// A glTF a hundred times smaller (exported from the FBX's centimetres) is refused, naming the
// factor and the switch; --scale 100 before or after the positional arguments undoes it, and the
// model comes back byte for byte (the scaled positions equal within float noise).
TEST(Glb2TmcDetectEdit, UnitScaleIsRefusedAndUndoneByScale)
{
    const Model m = Converted("scale", true, true, true);
    Glb glb = m.glb;
    ChangeAll(glb, "POSITION", [](std::vector<float>& v, std::size_t k) { v[k] *= 0.01f; });
    const CommandResult refused = Import(m, glb);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_TRUE(Has(refused, "ERROR!! Every mesh of the glTF is 0.01 times the size tmc2glb writes its subset: the edit "
                             "most likely came from the FBX, whose units are centimetres. Edit the GLB tmc2glb wrote, "
                             "or give --scale 100 to undo it."))
        << refused.output;
    EXPECT_FALSE(std::filesystem::exists(m.dir + "out.tmc"));
    glb.Write(m.dir + "edited.glb");
    const std::vector<std::vector<std::string>> orders {
        {"glb2tmc", "--scale", "100", m.dir + "edited.glb", m.tmc, "2", m.dir + "out.tmc"},
        {"glb2tmc", m.dir + "edited.glb", m.tmc, "2", m.dir + "out.tmc", "--scale", "100"},
        {"glb2tmc", m.dir + "edited.glb", m.tmc, "--scale", "100", "2", m.dir + "out.tmc"}};
    for (const auto& args : orders) {
        std::filesystem::remove(m.dir + "out.tmc");
        const CommandResult r = RunGlb2TmcTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(Has(r, "Info: 0 of the model's subsets changed.")) << r.output;
        EXPECT_EQ(ReadFile(m.dir + "out.tmc"), ReadFile(m.tmc));
    }
    EXPECT_EQ(RunGlb2TmcTool({"glb2tmc", m.dir + "edited.glb", m.tmc, "2", "--scale", "0"}).exitCode, 2);
    EXPECT_EQ(RunGlb2TmcTool({"glb2tmc", m.dir + "edited.glb", m.tmc, "2", "--scale"}).exitCode, 2);
}

// Blender's noise (positions by a few 1e-7 of their size, normals by 3e-5, weights renormalised)
// keeps every byte; a vertex really moved among them is the one change.
TEST(Glb2TmcDetectEdit, FloatNoiseKeepsTheBytes)
{
    const Model m = Converted("noise", true, true, true);
    Glb glb = m.glb;
    ChangeAll(glb, "POSITION", [](std::vector<float>& v, std::size_t k) { v[k] *= k % 2 ? 1.0000003f : 0.9999997f; });
    ChangeAll(glb, "NORMAL", [](std::vector<float>& v, std::size_t k) { v[k] += k % 2 ? 3.4e-5f : -3.4e-5f; });
    ChangeAll(glb, "WEIGHTS_0", [](std::vector<float>& v, std::size_t k) { v[k] *= 1.001f; });
    const CommandResult quiet = Import(m, glb);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_TRUE(Has(quiet, "Info: 0 of the model's subsets changed.")) << quiet.output;
    EXPECT_EQ(ReadFile(m.dir + "out.tmc"), ReadFile(m.tmc));
    const int a = glb.AccessorOf("body_00_01", "POSITION");
    std::vector<float> p = glb.Floats(a);
    p[4] += 0.125f;
    glb.SetFloats(a, p);
    const CommandResult moved = Import(m, glb);
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    EXPECT_TRUE(Has(moved, "Info: 1 of the model's subsets changed.")) << moved.output;
}

// A mesh renamed in Blender matches nothing: it is named by node and mesh, and the subset it was is
// kept as it was, or emptied with --empty-missing (placed before the positional arguments).
TEST(Glb2TmcDetectEdit, MissingSubsetsAreSaidOrEmptied)
{
    const Model m = Converted("missing", true, true, true);
    Glb glb = m.glb;
    glb.json["nodes"][glb.NodeNamed("body_00_01")]["name"] = "lid";
    glb.json["meshes"][glb.MeshNamed("body_00_01")]["name"] = "lid_mesh";
    const CommandResult kept = Import(m, glb);
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_TRUE(Has(kept, "Info: glTF node lid (mesh lid_mesh) is named after no subset of the model; it is not "
                          "imported.\n"))
        << kept.output;
    EXPECT_TRUE(Has(kept, "Info: Subset body_00_01 is kept as it was: not in the glTF.\n")) << kept.output;
    EXPECT_EQ(ReadFile(m.dir + "out.tmc"), ReadFile(m.tmc));

    const CommandResult emptied = RunGlb2TmcTool(
        {"glb2tmc", "--empty-missing", m.dir + "edited.glb", m.tmc, "2", m.dir + "out.tmc"});
    ASSERT_EQ(emptied.exitCode, 0) << emptied.output;
    EXPECT_TRUE(Has(emptied, "Info: Subset body_00_01 is emptied: not in the glTF (--empty-missing).\n")) << emptied.output;
    EXPECT_TRUE(Has(emptied, "Info: 1 of the model's subsets changed.")) << emptied.output;
    ASSERT_EQ(RunTmc2Glb(m.dir + "out.tmc", 2, true, true).exitCode, 0);
    const Glb back = Glb::Read(m.dir + "out.tmc.glb");
    EXPECT_LT(back.MeshNamed("body_00_01"), 0);
    EXPECT_GE(back.MeshNamed("body_00_00"), 0);
}

// Points and lines are left out with one line; a mesh left without triangles empties its subset.
// A glTF of version 2.1 is read.
TEST(Glb2TmcDetectEdit, PointsAndLinesAreLeftOut)
{
    const Model m = Converted("points", true, true, true);
    Glb glb = m.glb;
    glb.json["asset"]["version"] = "2.1";
    glb.json["meshes"][glb.MeshNamed("body_00_01")]["primitives"][0]["mode"] = 0;
    const CommandResult r = Import(m, glb);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Has(r, "Info: Mesh body_00_01: 1 of its primitives draw points or lines, not triangles; they are left "
                       "out.\n"))
        << r.output;
    EXPECT_TRUE(Has(r, "Info: Subset body_00_01 is emptied")) << r.output;
    ASSERT_EQ(RunTmc2Glb(m.dir + "out.tmc", 2, true, true).exitCode, 0);
    const Glb back = Glb::Read(m.dir + "out.tmc.glb");
    EXPECT_LT(back.MeshNamed("body_00_01"), 0);
}

// Textures do not come back: an image that differs from the one tmc2glb wrote gets one line saying
// how textures are imported, as does an image that is none of the model's; an unchanged one none.
TEST(Glb2TmcDetectEdit, AnImageNoMaterialShowsIsSaidNotImported)
{
    const std::string dir = ScratchDir("glb2tmc-images");
    WriteCharacter(SampleCharacter(), dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 0, true, true).exitCode, 0);
    Glb glb = Glb::Read(dir + "m.tmc.glb");
    glb.Write(dir + "same.glb");
    const CommandResult same = RunGlb2TmcTool({"glb2tmc", dir + "same.glb", dir + "m.tmc", "0", dir + "out.tmc"});
    ASSERT_EQ(same.exitCode, 0) << same.output;
    EXPECT_FALSE(Has(same, "Info: Image")) << same.output;
    EXPECT_FALSE(Has(same, "Info: Texture")) << same.output;
    // tex-00 shows tex-01's pixels (it comes back), tex-02 is renamed (its material still shows it,
    // unchanged), and an image no material shows is added.
    nlohmann::json& images = glb.json["images"];
    ASSERT_GE(images.size(), 3u);
    int first = -1, second = -1;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i]["name"] == "tex-00")
            first = static_cast<int>(i);
        if (images[i]["name"] == "tex-01")
            second = static_cast<int>(i);
        if (images[i]["name"] == "tex-02")
            images[i]["name"] = "painted";
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    images[first]["bufferView"] = images[second]["bufferView"];
    glb.AddImageTexture(glb.ImageBytes("tex-01"), "extra");
    glb.Write(dir + "edited.glb");
    const CommandResult r = RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", dir + "m.tmc", "0", dir + "out.tmc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Has(r, "Info: Texture 00 takes the glTF's image tex-00: DXT1, 4 x 4, 1 levels, PSNR ")) << r.output;
    EXPECT_TRUE(Has(r, "Info: Image extra of the glTF is none of the model's textures; it is not imported (textures "
                       "go into a model with ngpcImportDDS).\n"))
        << r.output;
    EXPECT_FALSE(Has(r, "painted")) << r.output;
    EXPECT_FALSE(Has(r, "Texture 01")) << r.output;
}

} // namespace
