// Edits made on a GLB that tmc2glb wrote (moved vertices, deleted faces, a subdivided face, new
// weights, an object whose faces were all deleted) come back through glb2tmc: tmc2glb of the new
// model shows exactly the edit, within the precision of each element's type, and every mesh that
// was not edited exactly as before. Done on characters in several type codes, byte orders, game
// types, with buffers in the companion and in the TMC, as lists and as strips; and the whole loop
// through a databin archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "fixture/databin.h"
#include "fixture/glbedit.h"
#include "tmc/tmcreader.h"

using namespace fixture;

namespace {

// A character is written as a model and exported to GLB, edits are applied to that GLB in memory,
// and glb2tmc builds a new model from the edited file and the old model. The new model is exported
// again and compared with the edited GLB by vertex number and face order, so both have to survive
// the import. An edit is a closure that looks its mesh up by name when it runs, so one list of
// edits serves all fixtures. Touched meshes are compared within a tolerance, the others exactly.
// The archive test reuses the same comparison.
struct Fixture {
    std::string name;
    CharacterDesc character;
    // The tools take these two the other way round, flipV before lists, so mind the order when
    // passing them on.
    bool lists = true;
    bool flipV = true;
};

// The two booleans that close an entry are lists and flipV. The four entries cover their four
// combinations, for example lists with V not flipped in ff-packed-gt6-be.
std::vector<Fixture> Fixtures()
{
    return {
        {"ordinary-floats-gt2", ImportCharacter({2, 3, kTangent, 3, 0xA, 0, 3, 1, 5}, false, 2, false, true, true), true, true},
        {"ff-packed-gt6-be", ImportCharacter({0x2A23B9, 0x2A2190, kTangent, 0x1A2187, 0x1A2360, 0, 0x1A2086, 1, 0x1A2286}, true, 6,
                                             true, true, true),
         true, false},
        {"strips-in-tmc-gt1", ImportCharacter({2, 0x20E, kTangent, 0x20B, 0xA, 0xB, 13, 1, 5}, false, 1, false, false, false),
         false, true},
        {"halves-two-weights-gt0-be", ImportCharacter({3, 11, kTangent2, 0x20B, 0x80F, 0x80F, 11, 2, 0x10A}, false, 0, true, true, false),
         false, false},
    };
}

// ---- edits of a GLB

using Edit = std::function<void(Glb&)>;

// Every attribute of a mesh's first primitive, replaced by new values (same type).
void Replace(Glb& glb, const std::string& mesh, const std::string& attribute, const std::vector<float>& values)
{
    // An empty attribute name stands for the primitive's indices, here and in the other helpers.
    const int old = glb.AccessorOf(mesh, attribute);
    const nlohmann::json a = glb.json["accessors"][old];
    const int component = a["componentType"];
    const std::string type = a["type"];
    // Components per element, which turns the number of values into the accessor's count: 72
    // values of a VEC3 are 24 elements. Whatever is not SCALAR, VEC2 or VEC3 is taken as four
    // wide.
    const std::size_t per = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
    std::vector<std::uint8_t> bytes;
    for (float v : values) {
        // 5126 and 5121 are glTF's codes for float and unsigned byte. The last branch writes two
        // bytes per value, so the accessor must then hold 16-bit components.
        if (component == 5126) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + 4);
        } else if (component == 5121) {
            bytes.push_back(static_cast<std::uint8_t>(v));
        } else {
            // Low byte first, as glTF stores numbers: 300 becomes 2C 01.
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v)));
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8));
        }
    }
    // The values go into a new accessor because their number may differ from the old one's;
    // SetFloats serves the edits that keep the count.
    const int added = glb.AddAccessor(type, component, bytes.data(), values.size() / per);
    nlohmann::json& p = glb.json["meshes"][glb.MeshNamed(mesh)]["primitives"][0];
    if (attribute.empty())
        p["indices"] = added;
    else
        p["attributes"][attribute] = added;
}

// The names are returned as a copy, so Subdivide can loop over them while Replace changes the JSON
// object they come from.
std::vector<std::string> AttributesOf(const Glb& glb, const std::string& mesh)
{
    std::vector<std::string> out;
    for (auto& [key, value] : glb.json["meshes"][glb.MeshNamed(mesh)]["primitives"][0]["attributes"].items())
        out.push_back(key);
    return out;
}

Edit MoveVertices(const std::string& mesh, std::vector<int> vertices, std::array<float, 3> by)
{
    // The closure captures its arguments by value, since it runs long after the list that built
    // it. Vertex 9 owns the floats 27 to 29.
    return [=](Glb& glb) {
        const int a = glb.AccessorOf(mesh, "POSITION");
        std::vector<float> p = glb.Floats(a);
        for (int v : vertices)
            for (int c = 0; c < 3; ++c)
                p[3 * v + c] += by[c];
        glb.SetFloats(a, p);
    };
}

Edit DeleteTriangles(const std::string& mesh, std::vector<int> triangles)
{
    // Triangle numbers mean the order before the edit: the kept ones are copied to a new list, so
    // dropping one does not shift the next. With {0, 1, 7} the indices 0 to 5 and 21 to 23 go. The
    // vertices stay in their accessors even if no face uses them any more, and ExpectMeshAsEdited
    // expects them back in the same number.
    return [=](Glb& glb) {
        const std::vector<float> indices = glb.Floats(glb.AccessorOf(mesh, ""));
        std::vector<float> kept;
        for (std::size_t t = 0; t * 3 < indices.size(); ++t)
            if (std::find(triangles.begin(), triangles.end(), static_cast<int>(t)) == triangles.end())
                kept.insert(kept.end(), indices.begin() + 3 * t, indices.begin() + 3 * t + 3);
        Replace(glb, mesh, "", kept);
    };
}

// A new vertex at the middle of triangle t, which becomes three triangles at the end.
Edit Subdivide(const std::string& mesh, int t)
{
    return [=](Glb& glb) {
        std::vector<float> indices = glb.Floats(glb.AccessorOf(mesh, ""));
        const int corners[3] = {static_cast<int>(indices[3 * t]), static_cast<int>(indices[3 * t + 1]),
                                static_cast<int>(indices[3 * t + 2])};
        // Read once before the loop, because replacing POSITION raises the count it reports. With
        // 24 vertices, 96 tangent values divided by 25 would give 3 components instead of 4.
        const std::size_t count = glb.json["accessors"][glb.AccessorOf(mesh, "POSITION")]["count"];
        for (const std::string& attribute : AttributesOf(glb, mesh)) {
            std::vector<float> values = glb.Floats(glb.AccessorOf(mesh, attribute));
            const std::size_t per = values.size() / count;
            for (std::size_t c = 0; c < per; ++c) {
                // Joints and weights are those of the first corner; the rest is the average.
                const bool first = attribute.rfind("JOINTS", 0) == 0 || attribute.rfind("WEIGHTS", 0) == 0 ||
                                   (attribute == "TANGENT" && c == 3);
                float v = 0;
                for (int k : corners)
                    v += values[k * per + c] / 3;
                // Joint numbers are labels, so a mean of joints 1 and 3 would name joint 2,
                // another bone. The fourth tangent component is a sign, which a mean of mixed
                // signs would spoil.
                values.push_back(first ? values[corners[0] * per + c] : v);
            }
            // The mean of unit vectors is shorter than 1 unless they agree: three perpendicular
            // ones average to a length of about 0.58. Only the first three components are scaled,
            // so a tangent keeps its sign. The corners' vectors must not cancel out, as the length
            // is a divisor.
            if (attribute == "NORMAL" || attribute == "TANGENT") {
                float* n = &values[values.size() - per];
                const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (int c = 0; c < 3; ++c)
                    n[c] /= l;
            }
            Replace(glb, mesh, attribute, values);
        }
        // The new vertex was appended to each attribute, so its number is the old count.
        const auto m = static_cast<float>(count);
        indices.erase(indices.begin() + 3 * t, indices.begin() + 3 * t + 3);
        // Each edge of the old triangle is joined to the middle in the old direction, which keeps
        // the winding. Corners 4, 5, 6 and middle 24 give (4,5,24), (5,6,24) and (6,4,24).
        for (int k = 0; k < 3; ++k)
            indices.insert(indices.end(), {static_cast<float>(corners[k]), static_cast<float>(corners[(k + 1) % 3]), m});
        Replace(glb, mesh, "", indices);
    };
}

// New influences of a vertex, by bone name.
Edit Weigh(const std::string& mesh, int vertex, std::vector<std::pair<std::string, float>> influences)
{
    return [=](Glb& glb) {
        // JOINTS_0 holds positions in this array, not node numbers, so a bone name is searched for
        // through the nodes the array points to.
        const nlohmann::json& joints = glb.json["skins"][0]["joints"];
        const int ja = glb.AccessorOf(mesh, "JOINTS_0"), wa = glb.AccessorOf(mesh, "WEIGHTS_0");
        std::vector<float> j = glb.Floats(ja), w = glb.Floats(wa);
        // All four slots are cleared first, or influences of the old vertex would remain beside a
        // shorter new list. A list may hold at most four entries, since a fifth would land in the
        // next vertex.
        for (int c = 0; c < 4; ++c) {
            j[4 * vertex + c] = 0;
            w[4 * vertex + c] = 0;
        }
        for (std::size_t k = 0; k < influences.size(); ++k) {
            // A name that matches no joint leaves the slot at joint 0, so the names have to be
            // bones of the character.
            for (std::size_t n = 0; n < joints.size(); ++n)
                if (glb.json["nodes"][joints[n].get<int>()]["name"] == influences[k].first)
                    j[4 * vertex + k] = static_cast<float>(n);
            w[4 * vertex + k] = influences[k].second;
        }
        glb.SetFloats(ja, j);
        glb.SetFloats(wa, w);
    };
}

// What Blender writes when every face of an object was deleted: the node without its mesh.
Edit EmptyNode(const std::string& node)
{
    // Only the node's link is removed. The mesh stays in the GLB's mesh list, so the test also
    // shows that a mesh no node uses does not come back.
    return [=](Glb& glb) { glb.json["nodes"][glb.NodeNamed(node)].erase("mesh"); };
}

// ---- comparing what tmc2glb makes of the result with the edited GLB

using Triangle = std::array<int, 3>;

// Rotating the smallest index to the front turns (7,2,5) into (2,5,7), while the reversed face
// (7,5,2) becomes (2,7,5) and still differs. The triangles themselves are not sorted, so a changed
// face order counts as a difference.
std::vector<Triangle> TrianglesOf(const Glb& glb, const std::string& mesh)
{
    const std::vector<float> i = glb.Floats(glb.AccessorOf(mesh, ""));
    std::vector<Triangle> out;
    for (std::size_t t = 0; t * 3 < i.size(); ++t) {
        Triangle tri {static_cast<int>(i[3 * t]), static_cast<int>(i[3 * t + 1]), static_cast<int>(i[3 * t + 2])};
        // A strip gives a triangle in any of its rotations, which keep its winding.
        std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
        out.push_back(tri);
    }
    return out;
}

// Per vertex: bone -> weight.
std::vector<std::map<int, float>> InfluencesOf(const Glb& glb, const std::string& mesh)
{
    std::vector<std::map<int, float>> out;
    // Sets are read until one is missing, so a vertex may have more than four influences. A mesh
    // without joints gives an empty list.
    for (int set = 0; glb.AccessorOf(mesh, "JOINTS_" + std::to_string(set)) >= 0; ++set) {
        const std::vector<float> j = glb.Floats(glb.AccessorOf(mesh, "JOINTS_" + std::to_string(set)));
        const std::vector<float> w = glb.Floats(glb.AccessorOf(mesh, "WEIGHTS_" + std::to_string(set)));
        out.resize(j.size() / 4);
        // A slot with zero weight is skipped because its joint number has no meaning. A bone that
        // fills two slots is summed, so 0.5 and 0.5 on joint 3 equal a single 1.0.
        for (std::size_t k = 0; k < j.size(); ++k)
            if (w[k] > 0)
                out[k / 4][static_cast<int>(j[k])] += w[k];
    }
    return out;
}

// A failed ASSERT leaves only this function, so the caller goes on to the next mesh; the trace
// tells which mesh a failure belongs to.
void ExpectMeshAsEdited(const Glb& edited, const Glb& result, const std::string& mesh, bool touched)
{
    SCOPED_TRACE(mesh);
    ASSERT_GE(result.MeshNamed(mesh), 0);
    EXPECT_EQ(TrianglesOf(result, mesh), TrianglesOf(edited, mesh));
    // Only attributes in this table are compared here; joints and weights follow below by bone, as
    // their slots may be ordered differently.
    const std::map<std::string, float> tolerance = {{"POSITION", 1e-5f}, {"NORMAL", 4e-3f}, {"TANGENT", 4e-3f},
                                                    {"TEXCOORD_0", 1e-3f}, {"TEXCOORD_1", 1e-3f}, {"TEXCOORD_2", 1e-3f},
                                                    {"TEXCOORD_3", 1e-3f}};
    for (const auto& [attribute, within] : tolerance) {
        if (edited.AccessorOf(mesh, attribute) < 0)
            continue;
        const std::vector<float> want = edited.Floats(edited.AccessorOf(mesh, attribute));
        ASSERT_GE(result.AccessorOf(mesh, attribute), 0) << attribute;
        const std::vector<float> got = result.Floats(result.AccessorOf(mesh, attribute));
        // The sizes must agree before the loop, which indexes both arrays by the same number.
        ASSERT_EQ(got.size(), want.size()) << attribute;
        for (std::size_t k = 0; k < want.size(); ++k)
            if (touched)
                EXPECT_NEAR(got[k], want[k], within) << attribute << " " << k;
            else
                EXPECT_EQ(got[k], want[k]) << attribute << " " << k;
    }
    const auto want = InfluencesOf(edited, mesh), got = InfluencesOf(result, mesh);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t v = 0; v < want.size(); ++v) {
        // Equal sizes, together with each wanted bone being found, mean that the two sets of bones
        // are the same.
        ASSERT_EQ(got[v].size(), want[v].size()) << "vertex " << v;
        for (const auto& [bone, weight] : want[v]) {
            ASSERT_TRUE(got[v].count(bone)) << "vertex " << v << " bone " << bone;
            // The allowance is two and a half steps of 1/255, about 0.0098. A weight of 0.3 is
            // 76.5 such steps and cannot be kept exactly in 255ths. For an untouched mesh the zero
            // demands equality.
            EXPECT_NEAR(got[v].at(bone), weight, touched ? 2.5f / 255 : 0.0f) << "vertex " << v;
        }
    }
}

struct EditCase {
    std::string name;
    // Run in order on the same GLB, so a later edit sees the result of the earlier ones.
    std::vector<Edit> edits;
    std::vector<std::string> touched;   // meshes whose values may differ within their precision
    std::string emptied;                // a subset that has no mesh afterwards
};

// The suite pairs each edit with each fixture, so a mesh named here has to exist in all of them. A
// mesh that is edited but left out of touched would be held to exact equality.
std::vector<EditCase> EditCases()
{
    return {
        {"move-vertices", {MoveVertices("body_00_00", {0, 1, 2, 3, 9}, {0.125f, -0.25f, 0.5f})}, {"body_00_00"}, ""},
        {"delete-faces", {DeleteTriangles("body_00_01", {0, 1, 7})}, {"body_00_01"}, ""},
        {"subdivide-a-face", {Subdivide("body_00_00", 2), Subdivide("prop_01_00", 0)}, {"body_00_00", "prop_01_00"}, ""},
        {"new-weights",
         {Weigh("body_00_00", 0, {{"leg", 1.0f}}), Weigh("body_00_00", 5, {{"root", 0.6f}, {"spine", 0.4f}}),
          Weigh("body_00_01", 2, {{"arm", 0.5f}, {"leg", 0.3f}, {"root", 0.2f}})},
         {"body_00_00", "body_00_01"},
         ""},
        {"every-face-deleted", {EmptyNode("prop_01_00")}, {}, "prop_01_00"},
    };
}

class Glb2TmcEdits : public testing::TestWithParam<std::tuple<Fixture, EditCase>> {};

TEST_P(Glb2TmcEdits, ConverterShowsTheEdit)
{
    const auto& [f, e] = GetParam();
    const std::string dir = ScratchDir("glb2tmc-edit");
    const std::string tmc = dir + "m.tmc", out = dir + "out.tmc";
    const int gt = f.character.gameType;
    WriteCharacter(f.character, tmc);
    const CommandResult exported = RunTmc2Glb(tmc, gt, f.flipV, f.lists);
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    Glb edited = Glb::Read(tmc + ".glb");
    const Glb original = edited;
    for (const Edit& edit : e.edits)
        edit(edited);
    edited.Write(dir + "edited.glb");

    const CommandResult imported =
        RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", tmc, std::to_string(gt), out, f.flipV ? "1" : "0", f.lists ? "1" : "0"});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_EQ(imported.output.find("ERROR"), std::string::npos) << imported.output;
    // Without the switches, glb2tmc finds them from the glTF and writes the same model.
    const CommandResult found = RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", tmc, std::to_string(gt), dir + "found.tmc"});
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_EQ(found.output.find("cannot tell"), std::string::npos) << found.output;
    EXPECT_EQ(ReadFile(dir + "found.tmc"), ReadFile(out)) << found.output;
    const CommandResult again = RunTmc2Glb(out, gt, f.flipV, f.lists);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    // The model reads as cleanly as the original did.
    EXPECT_EQ(again.output.find("Warning!! Mesh"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("WARNING"), std::string::npos) << again.output;
    const Glb result = Glb::Read(out + ".glb");
    for (const nlohmann::json& mesh : original.json["meshes"]) {
        const std::string name = mesh["name"];
        if (name == e.emptied) {
            EXPECT_LT(result.MeshNamed(name), 0);
            EXPECT_LT(result.NodeNamed(name), 0) << "an empty subset gets no mesh";
            continue;
        }
        ExpectMeshAsEdited(edited, result, name, std::find(e.touched.begin(), e.touched.end(), name) != e.touched.end());
    }
    EXPECT_EQ(RunTool({"tmc2fbx", out, std::to_string(gt)}).exitCode, 0);
}

// Four fixtures times five edits make 20 tests. Test names may hold only letters, digits and
// underscores, so the hyphens are replaced: strips_in_tmc_gt1_delete_faces.
INSTANTIATE_TEST_SUITE_P(Cases, Glb2TmcEdits, testing::Combine(testing::ValuesIn(Fixtures()), testing::ValuesIn(EditCases())),
                         [](const testing::TestParamInfo<std::tuple<Fixture, EditCase>>& info) {
                             std::string name = std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace

namespace {

// The modder's loop: an archive, ngpcUnpack, tmc2glb, an edit, glb2tmc (to the default output),
// ngpcImport of the new model and its data file, ngpcUnpack again: the model converted from the
// archive shows the edit.
TEST(Glb2TmcLoop, ArchiveToGlbAndBack)
{
    ScratchDir("glb2tmc-loop");
    const CharacterDesc character = ImportCharacter({}, false, 2, false, true, true);
    const ModelFiles model = BuildModel(CharacterModel(character));
    Databin archive;
    // The model is entry 1 and its data file entry 2, the numbers given to ngpcImport below. The
    // fillers put other entries on both sides of the pair.
    archive.entries = {{Filler(300, 1)}, {model.tmc.bytes}, {model.companion.bytes}, {Filler(200, 2)}};
    WriteDatabin("databin", BuildDatabin(archive));
    ASSERT_EQ(RunTool({"ngpcUnpack", "databin"}).exitCode, 0);
    const std::string tmc = "_outData/00001_fixture.TMC";
    ASSERT_EQ(RunTmc2Glb(tmc, 2, true, true).exitCode, 0);
    Glb glb = Glb::Read(tmc + ".glb");
    MoveVertices("body_00_01", {0, 1, 2, 3}, {0.0f, 0.75f, 0.0f})(glb);
    glb.Write("edited.glb");

    // No output path is given, so the tool derives the .mod.tmc and .mod.tmcl names beside the
    // model that the next two steps read.
    const CommandResult imported = RunGlb2TmcTool({"glb2tmc", "edited.glb", tmc, "2"});
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    ASSERT_EQ(RunTool({"ngpcImport", "_outData/00001_fixture.mod.tmc", "databin", "1"}).exitCode, 0);
    ASSERT_EQ(RunTool({"ngpcImport", "_outData/00001_fixture.mod.tmcl", "databin", "2"}).exitCode, 0);
    // Without this, the second unpack could leave the first model in place and the comparison
    // would prove nothing about the archive.
    std::filesystem::remove_all("_outData");
    ASSERT_EQ(RunTool({"ngpcUnpack", "databin"}).exitCode, 0);
    ASSERT_EQ(RunTmc2Glb(tmc, 2, true, true).exitCode, 0);
    const Glb result = Glb::Read(tmc + ".glb");
    for (const std::string mesh : {"body_00_00", "body_00_01", "prop_01_00"})
        ExpectMeshAsEdited(glb, result, mesh, mesh == "body_00_01");
}

} // namespace

namespace {

// A palette that must gain a bone but ends right where the next record begins grows all the same:
// its record grows and everything after it moves (node blocks, sections, and the buffers when they
// lie in the TMC). Read back, the vertex is weighted to the new bone, every other mesh is as it was
// and the model reads as cleanly as before.
struct PaletteCase {
    std::string name;
    int gameType;
    bool bigEndian, inCompanion;
};

class Glb2TmcPaletteGrowth : public testing::TestWithParam<PaletteCase> {};

TEST_P(Glb2TmcPaletteGrowth, FullPaletteRecordGrows)
{
    const PaletteCase& p = GetParam();
    const std::string dir = ScratchDir("glb2tmc-palette");
    CharacterDesc c = ImportCharacter({}, false, p.gameType, p.bigEndian, p.inCompanion, true);
    c.boneNames.push_back("tail");
    c.parents.push_back(0);
    c.objects[0].palette = {3, 0, 2, 1}; // four entries: the record fills its 16-byte slot
    WriteCharacter(c, dir + "m.tmc");
    const std::string gt = std::to_string(p.gameType);
    const CommandResult before = RunTmc2Glb(dir + "m.tmc", p.gameType, true, true);
    ASSERT_EQ(before.exitCode, 0) << before.output;
    Glb glb = Glb::Read(dir + "m.tmc.glb");
    const Glb original = glb;
    const int ja = glb.AccessorOf("body_00_00", "JOINTS_0"), wa = glb.AccessorOf("body_00_00", "WEIGHTS_0");
    std::vector<float> j = glb.Floats(ja), w = glb.Floats(wa);
    j[0] = 4; // tail
    w[0] = 1;
    w[1] = w[2] = w[3] = 0;
    glb.SetFloats(ja, j);
    glb.SetFloats(wa, w);
    glb.Write(dir + "edited.glb");
    const CommandResult r = RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", dir + "m.tmc", gt, dir + "out.tmc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Info: The bone palette of object body gains 1 bones."), std::string::npos) << r.output;
    const CommandResult after = RunTmc2Glb(dir + "out.tmc", p.gameType, true, true);
    ASSERT_EQ(after.exitCode, 0) << after.output;
    // The same lines as the original's, but for the paths.
    auto lines = [](std::string text, const std::string& path) {
        for (std::size_t at; (at = text.find(path)) != std::string::npos;)
            text.erase(at, path.size());
        return text;
    };
    EXPECT_EQ(lines(after.output, "out.tmc"), lines(before.output, "m.tmc"));
    const Glb result = Glb::Read(dir + "out.tmc.glb");
    std::vector<std::string> joints;
    for (int n : result.json["skins"][0]["joints"])
        joints.push_back(result.json["nodes"][n]["name"]);
    const std::vector<float> jr = result.Floats(result.AccessorOf("body_00_00", "JOINTS_0"));
    const std::vector<float> wr = result.Floats(result.AccessorOf("body_00_00", "WEIGHTS_0"));
    EXPECT_EQ(joints.at(static_cast<std::size_t>(jr[0])), "tail");
    EXPECT_EQ(wr[0], 1.0f);
    for (const std::string mesh : {"body_00_01", "prop_01_00"})
        ExpectMeshAsEdited(original, result, mesh, false);
    EXPECT_EQ(RunTool({"tmc2fbx", dir + "out.tmc", gt}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, Glb2TmcPaletteGrowth,
                         testing::Values(PaletteCase {"gt2_companion", 2, false, true}, PaletteCase {"gt2_in_tmc", 2, false, false},
                                         PaletteCase {"gt0_be_companion", 0, true, true},
                                         PaletteCase {"gt1_in_tmc", 1, false, false},
                                         PaletteCase {"gt5_be_in_tmc", 5, true, false}),
                         [](const testing::TestParamInfo<PaletteCase>& info) { return info.param.name; });

} // namespace
