// tmc2fbx through the executable: when no FBX may be written, the messages of the phases, and
// damaged models that must neither crash nor read or write out of bounds.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/character.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Three bones, one object of two box subsets (24 vertices each) on bone 0, ordinary types.
CharacterDesc Small(int bones = 3)
{
    CharacterDesc c;
    c.gameType = 2;
    for (int b = 0; b < bones; ++b) {
        c.boneNames.push_back("bone" + std::to_string(b));
        c.parents.push_back(b - 1);
    }
    ObjectMesh o;
    o.name = "body";
    o.node = 0;
    o.palette = {0, 1, 2};
    o.elements = {{0, 2, kPosition, 0, 0}, {0, 3, kNormal, 0, 0}, {0, 13, kWeight, 0, 0},
                  {0, 5, kPalette, 0, 0},  {0, 0xA, kTexCoord, 0, 0}};
    for (int s = 0; s < 2; ++s) {
        o.subsets.push_back(BoxSubset({0, 0, float(s)}, {1, 1, 1}, {1, 0, 0, 0}, {std::uint8_t(s), 0, 0, 0}, 0, {}));
        UseTriangleList(o.subsets.back());
    }
    c.objects.push_back(o);
    c.materials.resize(1);
    return c;
}

std::size_t Count(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

struct Converted {
    CommandResult result;
    std::string dir;
};

Converted Convert(const CharacterDesc& c, std::vector<std::string> switches = {}, const std::string& tmc = "m.tmc")
{
    Converted r;
    r.dir = ScratchDir("export");
    WriteCharacter(c, r.dir + tmc);
    std::vector<std::string> args = {"tmc2fbx", tmc, std::to_string(c.gameType)};
    args.insert(args.end(), switches.begin(), switches.end());
    r.result = RunExe(args);
    return r;
}

} // namespace

TEST(Tmc2Fbx, NoFbxWithoutSkeletonAndSkin)
{
    struct Case {
        const char* what;
        CharacterDesc c;
        std::vector<std::string> switches;
        std::string tmc;
        std::string dataPath;
    };
    CharacterDesc inTmc = Small();
    inTmc.buffersInCompanion = false;
    CharacterDesc ttgl = Small(2);
    ttgl.gameType = 5;
    Case cases[] = {
        {"exportSkeleton 0", Small(), {"0"}, "m.tmc", "m.tmcl"},
        {"two bones", Small(2), {}, "m.tmc", "m.tmcl"},
        {"two bones, game type 5", ttgl, {}, "m.tmc", "m.ttgl"},
        {"buffers in the TMC", inTmc, {"0"}, "m.tmc", "m.tmc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Converted r = Convert(c.c, c.switches, c.tmc);
        // The failure line ends the output; the front end adds nothing and does not unpack.
        EXPECT_TRUE(r.result.output.ends_with("\nERROR! Convert failed. " + c.dataPath + "\n")) << r.result.output;
        EXPECT_EQ(r.result.output.find("Success!!"), std::string::npos);
        EXPECT_FALSE(fs::exists(r.dir + c.tmc + ".fbx"));
        EXPECT_FALSE(fs::exists(r.dir + "_unpack"));
    }
}

TEST(Tmc2Fbx, SucceedsAndUnpacks)
{
    Converted r = Convert(Small());
    EXPECT_TRUE(r.result.output.ends_with("\nSuccess!!\n\n")) << r.result.output;
    EXPECT_TRUE(fs::exists(r.dir + "m.tmc.fbx"));
    EXPECT_TRUE(fs::exists(r.dir + "_unpack/_hdr.dat"));
}

TEST(Tmc2Fbx, MessagesOfThePhases)
{
    // Each case changes one element type (or a subset) and expects a line a number of times.
    struct Case {
        const char* what;
        std::uint16_t usage;
        std::uint32_t type; // the new type of the element of that usage; 0xDEAD removes it
        std::string line;
        std::size_t times;
    };
    const Case cases[] = {
        {"position type", kPosition, 7, "ERROR!! posType = 7\n", 2},
        {"FF position type in an ordinary file", kPosition, 0x811, "ERROR!! posType = 2065\n", 2},
        {"normal type", kNormal, 0x77, "WARNING!! Unknown normal type 0x00000077, body_00_01\n", 24},
        {"half normal in an ordinary file is known", kNormal, 11, "WARNING!! Unknown normal", 0},
        {"texture coordinate type", kTexCoord, 0x99, "WARNING!! Unknown UV type 0x00000099\n", 48},
        {"weight type", kWeight, 0x1A2086, "WARNING!! Unknown weight type 0x001a2086\n", 48},
        {"palette type", kPalette, 0x66, "WARNING!! Unknown boneIdRef type 0x00000066\n", 48},
        {"no weight element", kWeight, 0xDEAD,
         "Warning!! Weight not found in vertex, objGeoIndex = 0, subsetIndex = 1, mesh: body\n", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CharacterDesc c = Small();
        auto& elements = c.objects[0].elements;
        for (auto it = elements.begin(); it != elements.end(); ++it)
            if (it->usage == k.usage) {
                if (k.type == 0xDEAD)
                    elements.erase(it);
                else
                    it->type = k.type;
                break;
            }
        c.gameType = 5; // 32-bit type words
        Converted r = Convert(c);
        EXPECT_EQ(Count(r.result.output, k.line), k.times) << r.result.output.substr(0, 2000);
    }
}

TEST(Tmc2Fbx, EightHalfWeightsWarnOncePerVertex)
{
    CharacterDesc c = Small();
    auto& o = c.objects[0];
    o.elements = {{0, 2, kPosition, 0, 0}, {0, 11, kWeight, 0, 0}, {0, 11, kWeight, 1, 0}, {0, 5, kPalette, 0, 0}};
    for (auto& s : o.subsets)
        for (auto& v : s.vertices) {
            v.weights = {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f};
            v.palette = {0, 1, 2, 0, 1, 2, 0, 1};
        }
    Converted r = Convert(c);
    EXPECT_EQ(Count(r.result.output, "Warning!! weightCount = 8\n"), 48u);
    EXPECT_TRUE(r.result.output.ends_with("\nSuccess!!\n\n"));
}

TEST(Tmc2Fbx, DamagedReferencesAreReportedOncePerMeshAndConversionGoesOn)
{
    struct Case {
        const char* what;
        void (*damage)(ModelDesc&);
        std::string line;
    };
    const Case cases[] = {
        {"triangle past the subset's vertices",
         [](ModelDesc& m) { m.indexBuffers[0] = IndexBuffer({0, 1, 2, 0, 1, 40, 0, 1, 90}, false); },
         "Warning!! Mesh body_00_00 has triangles with vertices outside its 24 vertices; they are left out.\n"},
        {"palette slot past the palette",
         [](ModelDesc& m) { m.skeleton->nodes[0].objData[0].palette = {0}; },
         "Warning!! Mesh body_00_01 has weights whose palette slot names no bone; they are left out.\n"},
        {"vertex count past the data",
         [](ModelDesc& m) { m.objects[0].subsets[1].vertexCount = 100000; },
         "Warning!! Only 24 of the 100000 vertices of mesh body_00_01 lie inside the data file; the mesh keeps those.\n"},
        {"index count past the data",
         [](ModelDesc& m) { m.objects[0].subsets[1].indexCount = 0x7FFFFFFF; },
         "Warning!! Mesh body_00_01 reads past the end of its index data; the missing indices were read as zero.\n"},
        {"declaration that does not exist",
         [](ModelDesc& m) { m.objects[0].subsets[1].declIndex = 5; },
         "Warning!! Subset 1 of body names vertex declaration 5, which does not exist; it gets no mesh.\n"},
        {"vertex buffer that does not exist",
         [](ModelDesc& m) { m.objects[0].decls[0].vtxBufferIndex = 3; },
         "Warning!! Mesh body_00_00 names vertex buffer 3, which does not exist; it gets no mesh.\n"},
        {"index buffer that does not exist",
         [](ModelDesc& m) { m.objects[0].decls[0].idxBufferIndex = 3; },
         "Warning!! Mesh body_00_00 names index buffer 3, which does not exist; it gets no triangles.\n"},
        {"material colour record that does not exist",
         [](ModelDesc& m) { m.objects[0].subsets[1].materialIndex = 4; },
         // (a subset without references is read as having one: the name gets its id)
         " has no colour record (1 records); it keeps the default colours.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ModelDesc m = CharacterModel(Small());
        k.damage(m);
        std::string dir = ScratchDir("damaged");
        WriteModel(m, dir + "m.tmc");
        CommandResult r = RunExe({"tmc2fbx", "m.tmc", "2"});
        EXPECT_EQ(Count(r.output, k.line), 1u) << r.output.substr(0, 3000);
        EXPECT_TRUE(r.output.ends_with("\nSuccess!!\n\n")) << r.output.substr(0, 3000);
    }
}

TEST(Tmc2Fbx, SubsetsClaimingTheSameVerticesCannotOutgrowTheData)
{
    // Hundreds of subsets each claiming the whole vertex buffer: together they would decode it
    // hundreds of times; the meshes stop growing at a fixed multiple of the data.
    ModelDesc m = CharacterModel(Small());
    SubsetDesc all = m.objects[0].subsets[0];
    all.vertexCount = 48;
    all.indexCount = 0;
    m.objects[0].subsets.assign(800, all);
    std::string dir = ScratchDir("reuse");
    WriteModel(m, dir + "m.tmc");
    CommandResult r = RunExe({"tmc2fbx", "m.tmc", "2"});
    EXPECT_GE(Count(r.output, "reuses vertex data already decoded many times over"), 1u);
    EXPECT_TRUE(r.output.ends_with("\nSuccess!!\n\n"));
}
