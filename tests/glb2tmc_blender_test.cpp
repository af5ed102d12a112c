// The round trip through Blender 3.4: the sample's GLB is imported, edited (vertices moved, faces
// deleted, a face subdivided, a vertex weighted to a bone outside its object's palette) and
// exported with Blender's default options by glb2tmc_blender_edit.py; glb2tmc builds the model, and
// tmc2glb of it shows what Blender exported: the same triangles at the same places, the same texture
// coordinates and weights (within their types' precision), and the mesh that was not edited as it
// was. Skipped when blender is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "fixture/glbedit.h"

using namespace fixture;

namespace {

using Key = std::array<long, 3>;

// Rounded to 1/1000 about a grid shifted off the round numbers the fixtures place vertices at, so
// that float noise does not carry a place across a rounding boundary.
Key KeyOf(const float* p)
{
    auto k = [](float x) { return std::lround(double(x) * 1000.0 + 0.31); };
    return {k(p[0]), k(p[1]), k(p[2])};
}

// A mesh as places: its triangles by their corners' positions (rounded to 1/1000), and per place the
// first texture coordinates and influences (joint name -> weight) found there.
struct Shape {
    std::vector<std::array<Key, 3>> triangles;
    std::map<Key, std::array<float, 2>> uvs;
    std::map<Key, std::map<std::string, float>> weights;
};

Shape ShapeOf(const Glb& glb, const std::string& mesh)
{
    Shape s;
    const nlohmann::json& m = glb.json["meshes"][glb.MeshNamed(mesh)];
    std::vector<std::string> jointNames;
    for (const nlohmann::json& node : glb.json["nodes"])
        if (node.value("mesh", -1) == glb.MeshNamed(mesh) && node.contains("skin"))
            for (int j : glb.json["skins"][node["skin"].get<int>()]["joints"])
                jointNames.push_back(glb.json["nodes"][j]["name"]);
    for (const nlohmann::json& p : m["primitives"]) {
        const std::vector<float> pos = glb.Floats(p["attributes"]["POSITION"]);
        const std::vector<float> idx = glb.Floats(p["indices"]);
        const std::vector<float> uv =
            p["attributes"].contains("TEXCOORD_0") ? glb.Floats(p["attributes"]["TEXCOORD_0"]) : std::vector<float>();
        std::vector<float> joints, weights;
        if (p["attributes"].contains("JOINTS_0")) {
            joints = glb.Floats(p["attributes"]["JOINTS_0"]);
            weights = glb.Floats(p["attributes"]["WEIGHTS_0"]);
        }
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            std::array<Key, 3> tri;
            for (int c = 0; c < 3; ++c) {
                const auto v = static_cast<std::size_t>(idx[t + c]);
                tri[c] = KeyOf(&pos[3 * v]);
                if (!uv.empty())
                    s.uvs.emplace(tri[c], std::array<float, 2> {uv[2 * v], uv[2 * v + 1]});
                if (!joints.empty() && !s.weights.count(tri[c]))
                    for (int k = 0; k < 4; ++k)
                        if (weights[4 * v + k] > 0)
                            s.weights[tri[c]][jointNames.at(static_cast<std::size_t>(joints[4 * v + k]))] += weights[4 * v + k];
            }
            std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
            s.triangles.push_back(tri);
        }
    }
    std::sort(s.triangles.begin(), s.triangles.end());
    return s;
}

void ExpectSameShape(const Glb& want, const Glb& got, const std::string& mesh)
{
    SCOPED_TRACE(mesh);
    const Shape a = ShapeOf(want, mesh), b = ShapeOf(got, mesh);
    EXPECT_EQ(b.triangles, a.triangles);
    for (const auto& [place, uv] : a.uvs) {
        ASSERT_TRUE(b.uvs.count(place));
        EXPECT_NEAR(b.uvs.at(place)[0], uv[0], 1e-3);
        EXPECT_NEAR(b.uvs.at(place)[1], uv[1], 1e-3);
    }
    for (const auto& [place, influences] : a.weights) {
        ASSERT_TRUE(b.weights.count(place));
        for (const auto& [joint, weight] : influences) {
            const auto& there = b.weights.at(place);
            EXPECT_NEAR(there.count(joint) ? there.at(joint) : 0.0f, weight, 1.5f / 255) << joint;
        }
    }
}

TEST(Glb2TmcBlender, BlenderEditsComeBackIntoTheModel)
{
    if (std::system("command -v blender > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "blender is not installed";
    const std::string dir = ScratchDir("glb2tmc-blender");
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "glb2tmc_blender_edit.py").string();
    WriteCharacter(SampleCharacter(), dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 0, true, true).exitCode, 0);
    const std::string command = "blender -b --factory-startup --python '" + script + "' -- '" + dir + "m.tmc.glb' '" + dir +
                                "blender.glb' > '" + dir + "blender.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir + "blender.log").size();
    ASSERT_TRUE(std::filesystem::exists(dir + "blender.glb"));

    const CommandResult imported = RunGlb2TmcTool({"glb2tmc", dir + "blender.glb", dir + "m.tmc", "0", dir + "out.tmc"});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_NE(imported.output.find("gains 1 bones"), std::string::npos) << imported.output;
    // Blender writes the images again; their pixels are those tmc2glb wrote: nothing to say.
    EXPECT_EQ(imported.output.find("Info: Image"), std::string::npos) << imported.output;
    ASSERT_EQ(RunTmc2Glb(dir + "out.tmc", 0, true, true).exitCode, 0);
    const Glb blender = Glb::Read(dir + "blender.glb"), original = Glb::Read(dir + "m.tmc.glb"),
              result = Glb::Read(dir + "out.tmc.glb");
    for (const std::string mesh : {"body_00_00", "arms_01_00", "arms_01_01", "body_00_01"})
        ExpectSameShape(blender, result, mesh);
    ExpectSameShape(original, result, "body_00_01");
}

// Blender without switches: a lists model and a strips model (converted with triangleList 0),
// imported and exported with no edit, come back byte for byte with no subset changed; edited,
// glb2tmc finds the reading and the V rule by itself and the result shows Blender's meshes.
struct LoopCase {
    std::string name;
    bool lists;
    bool flipV;
    bool edit;
};

class Glb2TmcBlenderLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(Glb2TmcBlenderLoop, NoSwitchesNeeded)
{
    if (std::system("command -v blender > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "blender is not installed";
    const LoopCase& c = GetParam();
    const std::string dir = ScratchDir("glb2tmc-blender-loop");
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "glb2tmc_blender_edit.py").string();
    WriteCharacter(ImportCharacter({}, false, 2, false, true, c.lists), dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 2, c.flipV, c.lists).exitCode, 0);
    const std::string command = "blender -b --factory-startup --python '" + script + "' -- '" + dir + "m.tmc.glb' '" + dir +
                                "blender.glb' " + (c.edit ? "box" : "none") + " > '" + dir + "blender.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir + "blender.log").size();

    const CommandResult imported = RunGlb2TmcTool({"glb2tmc", dir + "blender.glb", dir + "m.tmc", "2", dir + "out.tmc"});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_EQ(imported.output.find("cannot tell"), std::string::npos) << imported.output;
    if (!c.edit) {
        EXPECT_NE(imported.output.find("Info: 0 of the model's subsets changed."), std::string::npos) << imported.output;
        EXPECT_EQ(ReadFile(dir + "out.tmc"), ReadFile(dir + "m.tmc"));
        EXPECT_EQ(ReadFile(dir + "out.tmcl"), ReadFile(dir + "m.tmcl"));
        return;
    }
    ASSERT_EQ(RunTmc2Glb(dir + "out.tmc", 2, c.flipV, c.lists).exitCode, 0);
    const Glb blender = Glb::Read(dir + "blender.glb"), result = Glb::Read(dir + "out.tmc.glb");
    for (const std::string mesh : {"body_00_00", "body_00_01", "prop_01_00"})
        ExpectSameShape(blender, result, mesh);
}

INSTANTIATE_TEST_SUITE_P(Models, Glb2TmcBlenderLoop,
                         testing::Values(LoopCase {"lists_unedited", true, true, false}, LoopCase {"lists_edited", true, true, true},
                                         LoopCase {"strips_unedited", false, true, false},
                                         LoopCase {"strips_edited", false, true, true},
                                         LoopCase {"strips_unflipped_edited", false, false, true}),
                         [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

} // namespace
