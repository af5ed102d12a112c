// glb2tmc refuses what it cannot import: broken and hostile glTF files, edits the model cannot
// hold, and an output that would replace an input. Each case ends with exit status 1, a message
// saying what is wrong, no file written (no output, no temporary file) and the inputs as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "fixture/glbedit.h"
#include "tmc/tmcreader.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Paths shared by the case builders and the test. File names are appended to dir directly, so it
// must end with a separator.
struct Files {
    std::string dir, tmc, companion, glb;
};

// The file to import, made from the GLB tmc2glb wrote; returns its path.
using Make = std::function<std::string(const Files&, Glb&)>;

// Writes the edited GLB beside the model. The default name matters: the case out-is-the-gltf
// passes this same path as the output.
std::string WriteGlb(const Files& f, const Glb& glb, const std::string& name = "edited.glb")
{
    glb.Write(f.dir + name);
    return f.dir + name;
}

// Builds a case whose fault lies in the glTF JSON. The change is made on the parsed document
// before it is written, and the binary chunk is left alone.
Make Json(std::function<void(nlohmann::json&)> change)
{
    return [=](const Files& f, Glb& glb) {
        change(glb.json);
        return WriteGlb(f, glb);
    };
}

// Builds a case whose fault lies in the container itself, such as a wrong chunk length or a cut
// file. The GLB is written whole first and then damaged as raw bytes on disk, so offsets in the
// change count from the start of the file.
Make Bytes_(std::function<void(Bytes&)> change)
{
    return [=](const Files& f, Glb& glb) {
        const std::string path = WriteGlb(f, glb);
        Bytes b = ReadFile(path);
        change(b);
        WriteFile(path, b);
        return path;
    };
}

// A .gltf in a folder of its own whose one buffer is the file `uri`; the GLB's binary chunk is
// written beside the model (outside that folder) as "outside.bin".
Make Gltf(const std::string& uri)
{
    // Writes only the .gltf and outside.bin; nothing is created at the uri itself. A case that
    // needs something there (a link, a linked folder, a FIFO) calls this first and then adds it to
    // the folder g.
    return [=](const Files& f, Glb& glb) {
        WriteFile(f.dir + "outside.bin", glb.bin);
        glb.json["buffers"] = nlohmann::json::array({{{"byteLength", glb.bin.size()}, {"uri", uri}}});
        const std::string text = glb.json.dump();
        WriteFile(f.dir + "g/edited.gltf", Bytes(text.begin(), text.end()));
        return f.dir + "g/edited.gltf";
    };
}

// The element counts single numbers, not vertices: in a VEC3 accessor, element 4 is the y of
// vertex 1 (4 = 3 * 1 + 1).
void PutFloat(Glb& glb, int accessor, std::size_t element, float value)
{
    std::vector<float> v = glb.Floats(accessor);
    v[element] = value;
    glb.SetFloats(accessor, v);
}

// Valid JSON made of arrays within arrays: a depth of 2 gives [[]]. It parses without error, so a
// refusal can only come from a limit on depth.
std::string Nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// One refused import: how to make the input, what the output must say, and optionally another
// output path and explicit switches. Members left out at the end of an initialiser stay empty,
// which selects the defaults.
struct ErrorCase {
    std::string name;
    Make make;
    // Looked for as a substring of everything the tool prints, so it has to be specific enough not
    // to match another case's message.
    std::string message;                 // a part of the error line
    std::function<std::string(const Files&)> out; // the output path; empty: <dir>out.tmc
    // Appended after the output path in this order, so flipV cannot be left out when triangleList
    // is given. The test exports with both on, hence a 0 in either place contradicts the glTF.
    // Empty means the tool is given no switches.
    std::vector<std::string> switches;            // flipV, triangleList
};

std::vector<ErrorCase> Cases()
{
    const std::string body = "body_00_00";
    return {
        {"truncated-glb", Bytes_([](Bytes& b) { b.resize(b.size() / 2); }), "does not fit the file", nullptr},
        {"shorter-than-its-header", Bytes_([](Bytes& b) { b.resize(12); }), "shorter than its header", nullptr},
        {"json-chunk-past-the-end", Bytes_([](Bytes& b) { b[12] = b[13] = b[14] = 0xFF; }), "first chunk", nullptr},
        {"binary-chunk-past-the-end",
         Bytes_([](Bytes& b) {
             // A GLB has a 12-byte header, then the JSON chunk's length in bytes 12 to 15, low
             // byte first, its type in 16 to 19 and its text from 20. The top byte is widened to
             // unsigned before the shift, because a value of 128 or more shifted by 24 does not
             // fit a signed int.
             const std::uint32_t json = b[12] | b[13] << 8 | b[14] << 16 | std::uint32_t(b[15]) << 24;
             // The binary chunk's length starts right after the JSON text. Setting its third byte
             // to 0x7F makes it at least 0x7F0000, about 8.3 million bytes, far more than the file
             // holds, while the JSON chunk stays intact.
             b[20 + json + 2] = 0x7F;
         }),
         "binary chunk runs past", nullptr},
        {"not-a-gltf", Bytes_([](Bytes& b) { std::memcpy(b.data(), "PK\3\4", 4); }), "cannot be parsed", nullptr},
        {"accessor-past-its-view",
         Json([](nlohmann::json& j) { j["accessors"][1]["count"] = j["accessors"][1]["count"].get<int>() + 1000; }),
         "runs past the end of buffer view", nullptr},
        {"view-past-its-buffer", Json([](nlohmann::json& j) { j["bufferViews"][j["accessors"][1]["bufferView"].get<int>()]["byteLength"] = 1u << 30; }),
         "runs past the end of its buffer", nullptr},
        {"count-that-overflows", Json([](nlohmann::json& j) { j["accessors"][1]["count"] = 1ull << 62; }),
         "elements", nullptr},
        {"deep-json", Json([](nlohmann::json& j) { j["asset"]["extras"] = nlohmann::json::parse(Nested(200)); }),
         "nests deeper", nullptr},
        {"non-finite-position",
         [body](const Files& f, Glb& glb) {
             // Element 4 is the y of vertex 1, so a single bad coordinate must be enough for a
             // refusal.
             PutFloat(glb, glb.AccessorOf(body, "POSITION"), 4, std::numeric_limits<float>::quiet_NaN());
             return WriteGlb(f, glb);
         },
         "not a finite number", nullptr},
        {"index-out-of-range",
         [body](const Files& f, Glb& glb) {
             // An empty attribute name selects the indices. Element 5 is the last corner of the
             // second triangle; 60000 still fits an unsigned 16-bit index but is far beyond the
             // mesh's 24 vertices.
             PutFloat(glb, glb.AccessorOf(body, ""), 5, 60000.0f);
             return WriteGlb(f, glb);
         },
         "past its 24 vertices", nullptr},
        {"version-1", Json([](nlohmann::json& j) { j["asset"]["version"] = "1.0"; }),
         "its asset.version is \"1.0\", not 2.x", nullptr},
        {"version-3", Json([](nlohmann::json& j) { j["asset"]["version"] = "3.0"; }), "not 2.x", nullptr},
        {"required-extension", Json([](nlohmann::json& j) { j["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }),
         "KHR_draco_mesh_compression", nullptr},
        {"external-buffer-missing", Gltf("missing.bin"), "missing.bin", nullptr},
        {"external-buffer-outside-the-folder", Gltf("../outside.bin"), "outside.bin", nullptr},
        {"external-buffer-by-absolute-path", Gltf("/etc/hostname"), "hostname", nullptr},
        // Side files are regular files whose real path lies in the glTF's folder: a link to a file
        // outside, a file in a linked folder and a FIFO (which would be waited on for ever) are not.
        {"external-buffer-a-link-to-outside",
         [](const Files& f, Glb& glb) {
             // The uri is a plain file name, so nothing in its text shows that it leaves the
             // folder; only resolving the link does. The link is made after Gltf has written into
             // g.
             const std::string path = Gltf("link.bin")(f, glb);
             fs::create_symlink(f.dir + "outside.bin", f.dir + "g/link.bin");
             return path;
         },
         "link.bin", nullptr},
        {"external-buffer-in-a-linked-folder",
         [](const Files& f, Glb& glb) {
             // Here the last part of the path is a regular file and the folder above it is the
             // link: g/sub leads back to the model's folder, where outside.bin lies. Checking only
             // the file itself for being a link would miss this.
             const std::string path = Gltf("sub/outside.bin")(f, glb);
             fs::create_directory_symlink(f.dir, f.dir + "g/sub");
             return path;
         },
         "outside.bin", nullptr},
        {"external-buffer-a-fifo",
         [](const Files& f, Glb& glb) {
             const std::string path = Gltf("fifo.bin")(f, glb);
             ::mkfifo((f.dir + "g/fifo.bin").c_str(), 0600);
             return path;
         },
         "fifo.bin", nullptr},
        // glTF requires every accessor to hold at least one element.
        {"accessor-of-no-elements",
         [body](const Files& f, Glb& glb) {
             // Only the count changes; the accessor keeps its buffer view and the data behind it,
             // so the count alone must cause the refusal.
             glb.json["accessors"][glb.AccessorOf(body, "POSITION")]["count"] = 0;
             return WriteGlb(f, glb);
         },
         "has a count of 0", nullptr},
        {"indices-of-no-elements",
         [body](const Files& f, Glb& glb) {
             glb.json["accessors"][glb.AccessorOf(body, "")]["count"] = 0;
             return WriteGlb(f, glb);
         },
         "has a count of 0", nullptr},
        {"unknown-joint",
         Json([](nlohmann::json& j) {
             // Joints are matched to the model's bones by node name, so renaming the node is
             // enough; the skin and the vertex data still refer to it by index.
             for (auto& n : j["nodes"])
                 if (n["name"] == "arm")
                     n["name"] = "ghost";
         }),
         "joint ghost, which is not a bone of the model", nullptr},
        {"another-material",
         Json([](nlohmann::json& j) { j["materials"][j["meshes"][0]["primitives"][0]["material"].get<int>()]["name"] = "mat9-9"; }),
         "uses the material mat9-9", nullptr},
        {"two-meshes-for-one-subset",
         Json([](nlohmann::json& j) {
             // A copy of the first node under a name with the suffix .001, still pointing at the
             // same mesh. It is also added to the scene, so that two nodes in the scene claim one
             // subset.
             nlohmann::json node = j["nodes"][0];
             node["name"] = node["name"].get<std::string>() + ".001";
             j["nodes"].push_back(node);
             j["scenes"][0]["nodes"].push_back(j["nodes"].size() - 1);
         }),
         "are named after subset", nullptr},
        {"more-than-65535-vertices",
         [body](const Files& f, Glb& glb) {
             // 70000 vertices strung along the x axis, with y and z left at 0; only their number
             // matters.
             std::vector<float> p(3 * 70000);
             for (std::size_t v = 0; v < 70000; ++v)
                 p[3 * v] = static_cast<float>(v);
             nlohmann::json& prim = glb.json["meshes"][glb.MeshNamed(body)]["primitives"][0];
             // The whole attribute set is replaced, not just POSITION. Otherwise the other
             // attributes would keep their 24 elements and the primitive would be at fault for
             // mismatched counts as well.
             prim["attributes"] = {{"POSITION", glb.AddAccessor("VEC3", 5126, p.data(), 70000)}};
             // One triangle that reaches the last vertex. 69999 does not fit 16 bits, so the
             // indices are stored as 32-bit unsigned integers (component type 5125).
             const std::uint32_t tri[3] = {0, 1, 69999};
             prim["indices"] = glb.AddAccessor("SCALAR", 5125, tri, 3);
             return WriteGlb(f, glb);
         },
         "70000 vertices; a subset holds at most 65535", nullptr},
        {"no-mesh-of-the-model",
         Json([](nlohmann::json& j) {
             // Both nodes and meshes are renamed, since a match on either name would still tie the
             // glTF to the model.
             for (auto& n : j["nodes"])
                 n["name"] = "x" + n["name"].get<std::string>();
             for (auto& m : j["meshes"])
                 m["name"] = "x" + m["name"].get<std::string>();
         }),
         "No mesh or node", nullptr},
        {"out-is-the-original", Json([](nlohmann::json&) {}), "is the original model",
         [](const Files& f) { return f.dir + "./m.tmc"; }},
        {"out-companion-is-the-original-companion", Json([](nlohmann::json&) {}), "is the model's companion",
         [](const Files& f) { return f.dir + "m.xyz"; }},
        {"out-is-the-gltf", Json([](nlohmann::json&) {}), "is the glTF file", [](const Files& f) { return f.dir + "edited.glb"; }},
        {"out-is-its-own-companion", Json([](nlohmann::json&) {}), "both the model and its companion",
         [](const Files& f) { return f.dir + "x.tmcl"; }},
        {"lists-taken-for-strips", Json([](nlohmann::json&) {}),
         "The switch triangleList 0 contradicts the glTF: its triangles are the model's index buffers read as lists",
         nullptr, {"1", "0"}},
        {"flipV-contradicted", Json([](nlohmann::json&) {}),
         "The switch flipV 0 contradicts the glTF: its texture coordinates are the model's with V as the game stores it",
         nullptr, {"0", "1"}},
    };
}

// Names of the entries directly in the folder; a subfolder such as g counts as one entry. They are
// sorted because directory iteration has no defined order and the lists are compared before and
// after the run.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the test below once for each entry of Cases().
class Glb2TmcErrors : public testing::TestWithParam<ErrorCase> {};

// Exports a fresh character, lets the case spoil the result, runs the import and checks the
// refusal. Every output path the cases use lies in the scratch folder, so comparing its listing
// also reveals a leftover temporary file.
TEST_P(Glb2TmcErrors, RefusedWithAMessageAndNothingWritten)
{
    const ErrorCase& c = GetParam();
    Files f;
    f.dir = ScratchDir("glb2tmc-err");
    f.tmc = f.dir + "m.tmc";
    const CharacterDesc character = ImportCharacter({}, false, 2, false, true, true);
    WriteCharacter(character, f.tmc);
    f.companion = TmcModel::CompanionPathOf(f.tmc, 2);
    ASSERT_EQ(RunTmc2Glb(f.tmc, 2, true, true).exitCode, 0);
    f.glb = f.tmc + ".glb";
    Glb glb = Glb::Read(f.glb);
    // The case may change glb in memory and add files to the folder, so the snapshots below have
    // to be taken after it. Taken earlier, they would report the case's own files as written by
    // the tool.
    const std::string input = c.make(f, glb);
    // A list of names cannot show a file overwritten in place, which is the danger when the output
    // path is one of the inputs. So the contents are kept as well.
    const Bytes tmcBefore = ReadFile(f.tmc), companionBefore = ReadFile(f.companion), inputBefore = ReadFile(input);
    const std::vector<std::string> before = FilesIn(f.dir);
    // A case that gives nullptr holds an empty function, which tests as false, and gets the
    // default output path.
    const std::string out = c.out ? c.out(f) : f.dir + "out.tmc";
    std::vector<std::string> args {"glb2tmc", input, f.tmc, "2", out};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const CommandResult r = RunGlb2TmcTool(args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("ERROR!!"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Failed!!"), std::string::npos) << r.output;
    EXPECT_EQ(FilesIn(f.dir), before) << "nothing is written";
    EXPECT_EQ(ReadFile(f.companion), companionBefore);
    EXPECT_EQ(ReadFile(f.tmc), tmcBefore);
    EXPECT_EQ(ReadFile(input), inputBefore);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Glb2TmcErrors, testing::ValuesIn(Cases()), [](const testing::TestParamInfo<ErrorCase>& info) {
    std::string name = info.param.name;
    // Test names may hold only letters, digits and underscores, so the hyphens of the case names
    // are replaced. Two cases must therefore differ in more than punctuation.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace

namespace {

// Weights of any size are scaled to sum to 1, also when their sum would not fit a float.
TEST(Glb2TmcHostileValues, HugeWeightsOnOneBoneBindTheVertexToIt)
{
    const std::string dir = ScratchDir("glb2tmc-weights");
    WriteCharacter(ImportCharacter({}, false, 2, false, true, true), dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 2, true, true).exitCode, 0);
    Glb glb = Glb::Read(dir + "m.tmc.glb");
    const int ja = glb.AccessorOf("body_00_00", "JOINTS_0"), wa = glb.AccessorOf("body_00_00", "WEIGHTS_0");
    std::vector<float> j = glb.Floats(ja), w = glb.Floats(wa);
    // Both influences name the same bone, so the import has to merge them into one as well as
    // scale them.
    j[0] = j[1] = 3; // leg, twice
    // Each weight is finite, but their sum of 6e38 is above the largest float, about 3.4e38.
    // Summed as floats it would be infinite, and dividing by it would turn both weights into 0.
    w[0] = w[1] = 3e38f;
    w[2] = w[3] = 0;
    glb.SetFloats(ja, j);
    glb.SetFloats(wa, w);
    glb.Write(dir + "edited.glb");
    const CommandResult r = RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", dir + "m.tmc", "2", dir + "out.tmc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(RunTmc2Glb(dir + "out.tmc", 2, true, true).exitCode, 0);
    const Glb result = Glb::Read(dir + "out.tmc.glb");
    const std::vector<float> jr = result.Floats(result.AccessorOf("body_00_00", "JOINTS_0"));
    const std::vector<float> wr = result.Floats(result.AccessorOf("body_00_00", "WEIGHTS_0"));
    // The index is compared directly, so this relies on the second export listing the joints in
    // the same order as the first. The merged influence takes the first slot with the full weight
    // and leaves nothing in the second.
    EXPECT_EQ(jr[0], 3);
    EXPECT_EQ(wr[0], 1.0f);
    EXPECT_EQ(wr[1], 0.0f);
}

// Weights glTF does not allow (a negative one, or all of a vertex's 0) are said, once per primitive.
TEST(Glb2TmcHostileValues, NegativeAndAllZeroWeightsAreSaid)
{
    const std::string dir = ScratchDir("glb2tmc-bad-weights");
    WriteCharacter(ImportCharacter({}, false, 2, false, true, true), dir + "m.tmc");
    ASSERT_EQ(RunTmc2Glb(dir + "m.tmc", 2, true, true).exitCode, 0);
    Glb glb = Glb::Read(dir + "m.tmc.glb");
    const int wa = glb.AccessorOf("body_00_00", "WEIGHTS_0");
    // Four weights per vertex: elements 0 to 3 belong to vertex 0 and 4 to 7 to vertex 1.
    std::vector<float> w = glb.Floats(wa);
    w[0] = w[1] = w[2] = w[3] = 0;  // vertex 0: no weight
    w[4] = -0.5f;                   // vertex 1: a negative one
    // Keeps the sum of this pair at 1 (-0.5 + 1.5), so the negative sign is what is wrong with
    // vertex 1, not a missing total.
    w[5] = 1.5f;
    glb.SetFloats(wa, w);
    glb.Write(dir + "edited.glb");
    const CommandResult r = RunGlb2TmcTool({"glb2tmc", dir + "edited.glb", dir + "m.tmc", "2", dir + "out.tmc"});
    // Each spoiled vertex is counted under its own heading, one negative and one all zero, and
    // both counts share a single line for the primitive. The match includes the line's end, so any
    // change of wording shows here.
    EXPECT_NE(r.output.find("Warning! mesh body_00_00 primitive 0: 1 vertices have negative weights and 1 only weights of "
                            "0, which glTF does not allow; they are kept as they are.\n"),
              std::string::npos)
        << r.output;
}

} // namespace
