// tmc2fbx through the executable: when no FBX may be written, the messages of the phases, and
// damaged models that must neither crash nor read or write out of bounds.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/character.h"
#include "fixture/fbxread.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Three bones, one object of two box subsets (24 vertices each) on bone 0, ordinary types.
CharacterDesc Small(int bones = 3)
{
    // With three bones the parents come out as -1, 0, 1: a single chain whose root is bone 0. With
    // bones = 0 both lists stay empty, and the caller must then set the object's node to -1, as
    // `noBones` does, because node 0 would name a bone that is not there.
    CharacterDesc c;
    c.gameType = 2;
    for (int b = 0; b < bones; ++b) {
        c.boneNames.push_back("bone" + std::to_string(b));
        c.parents.push_back(b - 1);
    }
    ObjectMesh o;
    o.name = "body";
    o.node = 0;
    // Subset s gives its whole weight to palette slot s, so subset 0 uses slot 0 and subset 1 uses
    // slot 1. The palette damage case depends on this: cutting the palette to one entry hurts
    // body_00_01 and leaves body_00_00 intact.
    o.palette = {0, 1, 2};
    // Tests find an element here by its usage and overwrite its type, so each usage should appear
    // only once; a second one of the same usage would keep its ordinary type.
    o.elements = {{0, 2, kPosition, 0, 0}, {0, 3, kNormal, 0, 0}, {0, 13, kWeight, 0, 0},
                  {0, 5, kPalette, 0, 0},  {0, 0xA, kTexCoord, 0, 0}};
    for (int s = 0; s < 2; ++s) {
        o.subsets.push_back(BoxSubset({0, 0, float(s)}, {1, 1, 1}, {1, 0, 0, 0}, {std::uint8_t(s), 0, 0, 0}, 0, {}));
        // BoxSubset produces strips, while tmc2fbx reads lists by default. Without this step every
        // conversion of this model would also print the strip warnings that
        // StripsReadAsListsAreNamed expects.
        UseTriangleList(o.subsets.back());
    }
    c.objects.push_back(o);
    // One colour record, so that material index 4 in the damaged cases lies outside the table and
    // the message says "(1 records)".
    c.materials.resize(1);
    return c;
}

// Counts places where the text occurs, not whole lines, so a case may pass just the start of a
// message. The search resumes one character after each hit.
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

// The model is written by full path but named to the command without its folder, so this relies on
// ScratchDir making the new folder the working one. Every call uses the same folder name: check
// one result's files before converting again. The switches are positional and follow the game
// type.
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

// Geometry, limb nodes and skin deformers of a written FBX, and every mesh's vertices in order.
struct FbxContent {
    std::size_t meshes = 0, limbs = 0, skins = 0;
    std::vector<double> vertices;
};

// Reads the written file back instead of trusting the exit status. Without an Objects node the
// counts stay zero, so the caller's comparison fails with plain numbers and no null pointer is
// followed.
FbxContent ContentOf(const std::string& path)
{
    FbxContent c;
    FbxDoc doc = ReadFbxFile(path);
    const FbxDocNode* objects = doc.Child("Objects");
    if (!objects)
        return c;
    // Coordinates of all meshes are joined in file order as one flat x, y, z list. Comparing two
    // conversions therefore also requires that their meshes come in the same order.
    for (const FbxDocNode* g : objects->All("Geometry")) {
        ++c.meshes;
        if (const FbxDocNode* v = g->Child("Vertices"))
            c.vertices.insert(c.vertices.end(), v->props[0].nums.begin(), v->props[0].nums.end());
    }
    // The third property of a Model or Deformer node is its class. Mesh nodes are Models too, and
    // the clusters of a skin are Deformers too, so counting nodes by name alone would give too
    // many. Each comparison adds 0 or 1.
    for (const FbxDocNode* m : objects->All("Model"))
        c.limbs += m->props.size() > 2 && m->props[2].s == "LimbNode";
    for (const FbxDocNode* d : objects->All("Deformer"))
        c.skins += d->props.size() > 2 && d->props[2].s == "Skin";
    return c;
}

TEST(Tmc2Fbx, WritesWhateverTheModelHas)
{
    // A node away from the origin, so that placing the mesh by its matrix shows.
    CharacterDesc moved = Small();
    moved.locals.assign(3, Identity());
    // Elements 12 to 14 of the matrix hold the translation, so bone 0, the node of the object,
    // moves to (2, 3, 4).
    moved.locals[0][12] = 2, moved.locals[0][13] = 3, moved.locals[0][14] = 4;
    CharacterDesc noBones = Small(0);
    noBones.objects[0].node = -1;
    CharacterDesc noMesh = Small();
    noMesh.objects.clear();
    CharacterDesc inTmc = Small();
    inTmc.buffersInCompanion = false;
    CharacterDesc ttgl = Small(2);
    ttgl.gameType = 5;
    struct Case {
        const char* what;
        CharacterDesc c;
        std::vector<std::string> switches;
        std::size_t meshes, limbs, skins; // what the FBX holds; no FBX when meshes + limbs is 0
        const char* line;                 // a line the output must have
    };
    // The order matters: "three bones" must stay first, because its vertices become the reference
    // for "exportSkeleton 0" and for the position check after the loop. Both use the `moved`
    // model; the other cases leave the node where it was.
    const Case cases[] = {
        {"three bones", moved, {}, 2, 3, 2, "Success!!"},
        {"exportSkeleton 0", moved, {"0"}, 2, 0, 0, "The skeleton (3 bones) is left out: exportSkeleton is 0.\n"},
        {"buffers in the TMC, exportSkeleton 0", inTmc, {"0"}, 2, 0, 0, "Success!!"},
        {"no bones", noBones, {}, 2, 0, 0, "Success!!"},
        {"one bone", Small(1), {}, 2, 1, 2, "Success!!"},
        {"two bones, game type 5", ttgl, {}, 2, 2, 2, "Success!!"},
        {"skeleton without a mesh", noMesh, {}, 0, 3, 0, "Success!!"},
        {"nothing to write", noMesh, {"0"}, 0, 0, 0,
         "ERROR!! The model has no mesh that can be converted, and its skeleton is left out.\n"
         "ERROR! Convert failed. m.tmc\n"},
    };
    std::vector<double> skinnedVertices;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Converted r = Convert(k.c, k.switches);
        EXPECT_NE(r.result.output.find(k.line), std::string::npos) << r.result.output;
        const std::string fbx = r.dir + "m.tmc.fbx";
        // Zero meshes and zero limbs mark a conversion that must fail. Neither the FBX nor the
        // _unpack folder may exist then, which also requires that nothing from the earlier cases
        // is still in the folder.
        if (k.meshes + k.limbs == 0) {
            EXPECT_EQ(r.result.exitCode, 1);
            EXPECT_FALSE(fs::exists(fbx));
            EXPECT_FALSE(fs::exists(r.dir + "_unpack"));
            continue;
        }
        EXPECT_EQ(r.result.exitCode, 0) << r.result.output;
        EXPECT_TRUE(fs::exists(r.dir + "_unpack/_hdr.dat"));
        FbxContent content = ContentOf(fbx);
        EXPECT_EQ(content.meshes, k.meshes);
        EXPECT_EQ(content.limbs, k.limbs);
        EXPECT_EQ(content.skins, k.skins);
        // The meshes sit where the skinned scene has them, skeleton or not.
        if (skinnedVertices.empty())
            skinnedVertices = content.vertices;
        else if (std::string(k.what) == "exportSkeleton 0")
            EXPECT_EQ(content.vertices, skinnedVertices);
    }
    // The boxes (x and y from -0.5 to 0.5) moved by the node.
    ASSERT_FALSE(skinnedVertices.empty());
    // The tolerance is half a box edge: x must lie in 1.5 to 2.5 and y in 2.5 to 3.5. A box left
    // at the origin reaches only x = 0.5 and fails. z is not checked, since the two subsets sit at
    // different depths.
    for (std::size_t v = 0; v + 2 < skinnedVertices.size(); v += 3) {
        EXPECT_NEAR(skinnedVertices[v], 2.0, 0.5);
        EXPECT_NEAR(skinnedVertices[v + 1], 3.0, 0.5);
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
        // A message given per mesh is expected once. One given per vertex comes 24 times if the
        // line names a single mesh, and 48 times if it names none, because both subsets of 24
        // vertices match. Zero means that the text must not appear at all.
        std::size_t times;
    };
    const Case cases[] = {
        {"position type", kPosition, 7, "ERROR!! posType = 7 in mesh body_00_01; it gets no mesh.\n", 1},
        {"FF position type in an ordinary file", kPosition, 0x811, "ERROR!! posType = 2065 in mesh body_00_00; it gets no mesh.\n", 1},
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
                // Leaving the loop here is required, not just quicker: after the erase `it` may no
                // longer be used or advanced.
                break;
            }
        // The weight type 0x1A2086 is larger than 0xFFFF, so it would not survive in a 16-bit
        // field.
        c.gameType = 5; // 32-bit type words
        Converted r = Convert(c);
        EXPECT_EQ(Count(r.result.output, k.line), k.times) << r.result.output.substr(0, 2000);
    }
}

TEST(Tmc2Fbx, EightHalfWeightsWarnOncePerVertex)
{
    CharacterDesc c = Small();
    auto& o = c.objects[0];
    // Two weight elements, with usage indices 0 and 1, carry four weights each. The eight weights
    // of 0.125 set below add up to 1, so the count is the only unusual thing about these vertices.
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
        // A plain function pointer suffices because the lambdas below capture nothing; one that
        // captures would not convert to it.
        void (*damage)(ModelDesc&);
        std::string line;
        bool converts = true;
    };
    // Damage to a subset leaves the other one whole, so the conversion still succeeds. Both
    // subsets share declaration 0, however, so a wrong vertex buffer there takes away every mesh
    // and is the one case that must fail. In the triangle case indices 40 and 90 lie beyond the
    // last vertex, 23, and spoil two triangles, yet one warning is expected.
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
        {"vertex buffer that does not exist: no subset gets a mesh, and the conversion fails",
         [](ModelDesc& m) { m.objects[0].decls[0].vtxBufferIndex = 3; },
         "Warning!! Mesh body_00_00 names vertex buffer 3, which does not exist; it gets no mesh.\n", false},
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
        // The damage is done to the built model description, after the character has been turned
        // into consistent buffers and tables, so the file is well formed apart from that one
        // value.
        ModelDesc m = CharacterModel(Small());
        k.damage(m);
        std::string dir = ScratchDir("damaged");
        WriteModel(m, dir + "m.tmc");
        CommandResult r = RunExe({"tmc2fbx", "m.tmc", "2"});
        EXPECT_EQ(Count(r.output, k.line), 1u) << r.output.substr(0, 3000);
        if (k.converts) {
            EXPECT_TRUE(r.output.ends_with("\nSuccess!!\n\n")) << r.output.substr(0, 3000);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.output.find("ERROR!! Game type 2 makes no mesh of m.tmc: none of its 2 subsets could be decoded.\n"),
                      std::string::npos)
                << r.output;
            EXPECT_FALSE(fs::exists(dir + "m.tmc.fbx"));
        }
    }
}

TEST(Tmc2Fbx, SubsetsClaimingTheSameVerticesCannotOutgrowTheData)
{
    // Hundreds of subsets each claiming the whole vertex buffer: together they would decode it
    // hundreds of times; the meshes stop growing at a fixed multiple of the data.
    ModelDesc m = CharacterModel(Small());
    SubsetDesc all = m.objects[0].subsets[0];
    // 48 is both subsets' 24 vertices together. With 800 such subsets the file claims 38400
    // vertices while storing 48. An index count of 0 keeps triangles out of the test.
    all.vertexCount = 48;
    all.indexCount = 0;
    m.objects[0].subsets.assign(800, all);
    std::string dir = ScratchDir("reuse");
    WriteModel(m, dir + "m.tmc");
    CommandResult r = RunExe({"tmc2fbx", "m.tmc", "2"});
    // Only a lower bound, so that the multiple at which decoding stops can change without breaking
    // the test.
    EXPECT_GE(Count(r.output, "reuses vertex data already decoded many times over"), 1u);
    EXPECT_TRUE(r.output.ends_with("\nSuccess!!\n\n"));
}

TEST(Conversion, AModelWhoseSubsetsAllFailWritesNothing)
{
    // Every subset failing to decode (as under a wrong game type) fails the conversion with one
    // line, whatever writes it; a model without subsets keeps its skeleton-only output.
    CharacterDesc bad = Small();
    for (auto& e : bad.objects[0].elements)
        if (e.usage == kPosition)
            e.type = 7;
    CharacterDesc bones = Small();
    bones.objects.clear();
    struct Case {
        const char* what;
        // A reference, so the models must outlive the array; `bad` and `bones` are locals declared
        // before it.
        const CharacterDesc& model;
        std::vector<std::string> command; // the model and the game type follow
        const char* output;               // the file written, or nullptr
    } cases[] = {
        {"tmc2fbx, no subset decodes", bad, {"tmc2fbx"}, nullptr},
        {"tmc2glb, no subset decodes", bad, {"tmc2glb"}, nullptr},
        {"convert, no subset decodes", bad, {"convert", "--game"}, nullptr},
        {"tmc2fbx, no subsets at all", bones, {"tmc2fbx"}, "m.tmc.fbx"},
        {"tmc2glb, no subsets at all", bones, {"tmc2glb"}, "m.tmc.glb"},
    };
    const std::string line = "ERROR!! Game type 2 makes no mesh of m.tmc: none of its 2 subsets could be decoded.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = ScratchDir("no-mesh");
        WriteCharacter(c.model, dir + "m.tmc");
        std::vector<std::string> args = c.command;
        // convert takes its game type as the value of --game, ahead of the model; the other two
        // commands take the model first and the type after it.
        if (args[0] == "convert")
            args.insert(args.end(), {"2", "m.tmc"});
        else
            args.insert(args.end(), {"m.tmc", "2"});
        CommandResult r = RunExe(args);
        if (c.output) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_TRUE(fs::exists(dir + c.output));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // (convert repeats a failed model's first error as its reason)
        EXPECT_GE(Count(r.output, "ERROR!! posType = 7 in mesh body_00_00; it gets no mesh.\n"), 1u) << r.output;
        // The second subset's error must appear even though the first has already failed: decoding
        // goes on through all subsets before the conversion gives up.
        EXPECT_EQ(Count(r.output, "ERROR!! posType = 7 in mesh body_00_01; it gets no mesh.\n"), 1u) << r.output;
        EXPECT_EQ(Count(r.output, line), 1u) << r.output;
        EXPECT_FALSE(fs::exists(dir + "m.tmc.fbx"));
        EXPECT_FALSE(fs::exists(dir + "m.tmc.glb"));
    }
}

TEST(Conversion, StripsReadAsListsAreNamed)
{
    // Read as lists (the default), a subset whose index count is not a multiple of 3, or whose
    // indices hold 0xFFFF, gets one warning naming it and the switch that reads strips.
    CharacterDesc strips = Small();
    // Both subsets go back to the strips BoxSubset makes: six faces of 4 indices with 5 restarts
    // between them, 29 in all, which leaves 2 over when divided by 3.
    for (auto& s : strips.objects[0].subsets)
        s = BoxSubset({0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, {});
    // Two faces' strips and a restart: 9 indices, a multiple of 3.
    strips.objects[0].subsets[1].indices.resize(9);
    // Subset 0 holds restarts as well, but the total of 2 warnings allows each mesh only one, and
    // here the count is the reason given. The restart reason shows only where the count divides by
    // 3, hence the 9 indices of subset 1.
    const std::string notMultiple = "Warning!! Mesh body_00_00 is read as triangle lists, but its 29 indices are not a "
                                    "multiple of 3; it is likely stored as strips: give triangleList 0 (convert: --strips).\n";
    const std::string restart = "Warning!! Mesh body_00_01 is read as triangle lists, but its 9 indices hold the strip "
                                "restart 0xFFFF; it is likely stored as strips: give triangleList 0 (convert: --strips).\n";
    struct Case {
        const char* what;
        // The Small() temporary in the last case lives as long as the array, because brace
        // initialisation of an aggregate binds it directly to this reference. Giving Case a
        // constructor would end that and leave the reference dangling.
        const CharacterDesc& model;
        // triangleList is the fourth positional switch, so the three before it have to be given to
        // reach it.
        std::vector<std::string> switches;
        std::size_t warnings;
    } cases[] = {
        {"strips read as lists", strips, {}, 2},
        {"strips read as strips", strips, {"1", "1", "1", "0"}, 0},
        {"lists read as lists", Small(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Converted r = Convert(c.model, c.switches);
        // Strips read as lists are a warning and no error: the conversion succeeds in all three
        // cases.
        EXPECT_EQ(r.result.exitCode, 0) << r.result.output;
        EXPECT_EQ(Count(r.result.output, "is read as triangle lists"), c.warnings) << r.result.output;
        if (c.warnings) {
            EXPECT_EQ(Count(r.result.output, notMultiple), 1u) << r.result.output;
            EXPECT_EQ(Count(r.result.output, restart), 1u) << r.result.output;
        }
    }
}
