/*
 * Builds characters in a range of vertex formats, runs the converter on them and checks what
 * another program reads from the result. One description feeds both sides: Convert writes it as a
 * model and runs the tool, while ExpectedScene works out the bones, meshes and materials that
 * should come out. CheckReadings has Blender or three.js dump each converted file to JSON and
 * compares that with the expected scene through a script. Convert must run first, since it sets
 * the folder on which texture paths, dumps and reports are based.
 */
#include "e2e_cases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

using namespace fixture;
namespace fs = std::filesystem;

namespace e2e {

namespace {

// No prefix and no padding: 0x1A2187 becomes 1a2187. A 32-bit value has at most eight digits, so
// the buffer is large enough.
std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// Rotation about one coordinate axis with uniform scale and a translation, stored by columns. For
// axis 2, i is 0 and j is 1; at 90 degrees m[1] becomes 1 and m[4] becomes -1, which turns x onto
// y.
Matrix Trs(float tx, float ty, float tz, float angleDegrees, int axis, float scale = 1.0f)
{
    Matrix m = Identity();
    float a = angleDegrees * 3.14159265358979f / 180.0f, c = std::cos(a) * scale, s = std::sin(a) * scale;
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    // The axis itself keeps the plain scale. The other two take c, which already contains the
    // scale, as s does.
    for (int k = 0; k < 3; ++k)
        m[k * 4 + k] = k == axis ? scale : c;
    m[j * 4 + i] = -s; // column j, row i
    m[i * 4 + j] = s;
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    return m;
}

// Type codes for which Character picks weights that are multiples of 1/255.
bool ByteWeights(std::uint32_t type) { return type == 0x1A2086 || type == 10 || type == 13; }

} // namespace

// Makes four bones, two objects, two materials and three textures. The bones, boxes and colours do
// not depend on t; only the element list and the weights do.
CharacterDesc Character(const Types& t, bool ff, int gameType, bool big, bool inCompanion)
{
    CharacterDesc c;
    c.gameType = gameType;
    c.bigEndian = big;
    c.ffFile = ff;
    c.buffersInCompanion = inCompanion;
    c.boneNames = {"root", "spine", "arm", "leg"};
    c.parents = {-1, 0, 1, 0};
    c.locals = {Trs(0, 0, 1, 90, 2), Trs(0, 0.5f, 0, 30, 0), Trs(0.25f, 0, 0, -45, 1), Trs(0, -0.5f, 0, 0, 0)};

    std::vector<ElementDesc> elements = {{0, t.position, kPosition, 0, 0}, {0, t.normal, kNormal, 0, 0}};
    // Each weight element holds four weights and is told apart by its usage index, so two elements
    // give a vertex eight.
    for (std::uint32_t e = 0; e < t.weightElements; ++e)
        elements.push_back({0, t.weight, kWeight, static_cast<std::uint8_t>(e), 0});
    elements.push_back({0, t.palette, kPalette, 0, 0});
    // A type of 0 leaves the element out of the layout; the same goes for the second coordinates
    // and the tangent.
    if (t.uv0)
        elements.push_back({0, t.uv0, kTexCoord, 0, 0});
    if (t.uv1)
        elements.push_back({0, t.uv1, kTexCoord, 1, 0});
    if (t.tangent)
        elements.push_back({0, t.tangent, t.tangentUsage, 0, 0});

    // Weight positions: two of the first element, or the first and the sixth with two elements.
    const int posA = 0, posB = t.weightElements > 1 ? 5 : 2;
    // Both pairs add up to 1. 128/255 and 127/255 are whole byte steps, while 0.75 and 0.25 are
    // exact in binary floating point, so storing them loses nothing.
    const float wa = ByteWeights(t.weight) ? 128 / 255.0f : 0.75f;
    const float wb = ByteWeights(t.weight) ? 127 / 255.0f : 0.25f;
    auto weigh = [&](SubsetMesh& s) {
        for (std::size_t v = 0; v < s.vertices.size(); ++v) {
            VertexValues& x = s.vertices[v];
            x.weights = {};
            x.palette = {};
            x.weights[posA] = wa;
            x.weights[posB] = wb;
            // These are slots of the object's palette, not bone numbers. The two slots of a vertex
            // always differ: vertex 3 uses slots 3 and 0.
            x.palette[posA] = static_cast<std::uint8_t>(v % 4);
            x.palette[posB] = static_cast<std::uint8_t>((v + 1) % 4);
            // Distinct texture coordinates for the second pair and the second set.
            x.uv[1] = {x.uv[0][1], x.uv[0][0]};
            x.uv[2] = {x.uv[0][0] / 2, x.uv[0][1] / 2};
            x.uv[3] = {1 - x.uv[0][0], 0.5f};
        }
    };

    ObjectMesh body;
    body.name = "body";
    body.node = 1;
    // Slot 0 leads to bone 3 and slot 1 to bone 0, so vertex 0 is weighted to leg and root. A slot
    // taken for a bone number would give other weights.
    body.palette = {3, 0, 2, 1};
    body.elements = elements;
    body.subsets.push_back(BoxSubset({0, 0, 0.25f}, {0.5f, 0.25f, 0.5f}, {}, {}, 0, {{0, 0, 0}, {0, 1, 1}}));
    body.subsets.push_back(BoxSubset({0, 0.5f, 0}, {0.25f, 0.25f, 0.25f}, {}, {}, 1, {{0, 0, 2}, {0, 2, 0}, {0, 3, 1}}));
    for (SubsetMesh& s : body.subsets)
        weigh(s);
    c.objects.push_back(body);

    // Copies body after its weights are set, but hangs on no node, so ExpectedScene gives it
    // neither a placing matrix nor a skin. Only the first box is kept.
    ObjectMesh prop = body;
    prop.name = "prop";
    prop.node = -1;
    prop.subsets.resize(1);
    prop.subsets[0].materialIndex = 0;
    prop.subsets[0].texRefs = {{0, 0, 0}, {0, 1, 1}};
    c.objects.push_back(prop);

    auto color = [](float r, float g, float b, float a) { return std::array<float, 4> {r, g, b, a}; };
    // The fourth component matters for two of the colours: ExpectedScene takes it as transparency
    // from colors[1] and as shininess from colors[2].
    for (int m = 0; m < 2; ++m) {
        MtrColDesc d;
        d.colors[0] = color(0.1f, 0.2f, 0.3f, 1);
        d.colors[1] = color(0.5f + 0.25f * m, 0.25f, 0.125f, 0.25f);
        d.colors[2] = color(0.3f, 0.4f, 0.5f, 12.5f);
        d.colors[3] = color(0.0625f, 0.125f, 0.25f * m, 1);
        c.materials.push_back(d);
    }
    c.textures = {SolidDds(0xF800), SolidDds(0x07E0), SolidDds(0x001F)};
    return c;
}

// The order of the rows matters: the special cases further down start as copies of cases[0] and
// cases[2], so moving a row changes them as well.
std::vector<Case> DecodingCases()
{
    struct Row {
        bool ff;
        Types t;
        int gameType;
        bool big;
        bool inCompanion;
        bool list;
        bool flipV;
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
        {true, {0x2A23B9, 0x2A2190, kTangent, 0x1A2187, 0x1A2360, 0, 0x1A2086, 1, 0x1A2286}, 6, false, true, true, false},
        {true, {0x811, 0x20E, kTangent, 0x20B, 0x808, 0x80F, 10, 1, 0x10A}, 4, true, false, false, true},
        {true, {0x2A23B9, 3, kTangent2, 3, 0x2C235F, 0, 10, 1, 0x182886}, 5, true, true, false, false},
        {true, {0x811, 2, kTangent, 0, 0xB, 0, 0x1A2086, 1, 0x10A}, 5, false, false, true, true},
    };
    std::vector<Case> cases;
    for (const Row& r : rows) {
        Case c;
        // The first row gives ord-p2-n2-t1a2187-uv1a2360-0-wdx1-b1a2286-gt5-le. Convert uses the
        // name as a folder, so it has to be unique, and it ends up in single quotes on a command
        // line, so it must not contain one.
        c.name = std::string(r.ff ? "ff" : "ord") + "-p" + Hex(r.t.position) + "-n" + Hex(r.t.normal) + "-t" +
                 Hex(r.t.tangent) + "-uv" + Hex(r.t.uv0) + "-" + Hex(r.t.uv1) + "-w" + Hex(r.t.weight) + "x" +
                 std::to_string(r.t.weightElements) + "-b" + Hex(r.t.palette) + "-gt" + std::to_string(r.gameType) +
                 (r.big ? "-be" : "-le");
        c.character = Character(r.t, r.ff, r.gameType, r.big, r.inCompanion);
        c.triangleList = r.list;
        c.flipV = r.flipV;
        // ExpectedScene reads its triangles from these subsets, so they have to follow the switch
        // that Convert passes to the tool.
        if (r.list)
            for (ObjectMesh& o : c.character.objects)
                for (SubsetMesh& s : o.subsets)
                    UseTriangleList(s);
        cases.push_back(c);
    }
    // Relative texture paths; a diffuse reference whose first word is set drives nothing; a
    // texture id past the textures; a motion-blur copy and a one-vertex subset make no mesh, while
    // "Blur" with a capital letter does.
    Case extra = cases[0];
    extra.name = "relative-paths-and-skipped-meshes";
    extra.relativeTexturePath = true;
    CharacterDesc& ch = extra.character;
    // Only the last reference gives a texture, id 1 on AmbientColor. All three ids still go into
    // the material name, which ends in -2-9-1.
    ch.objects[0].subsets[1].texRefs = {{7, 0, 2}, {0, 2, 9}, {0, 3, 1}};
    // Both copies are made before the one-vertex subset is added, so only prop gets it. They are
    // values, so the growing vector cannot invalidate them.
    ObjectMesh blur = ch.objects[1];
    blur.name = "hair_blur";
    ObjectMesh capital = ch.objects[1];
    capital.name = "hair_Blur";
    ch.objects.push_back(blur);
    ch.objects.push_back(capital);
    SubsetMesh single = ch.objects[1].subsets[0];
    single.vertices.resize(1);
    // Only vertex 0 is left after the resize, so the indices may not name another.
    single.indices = {0, 0, 0};
    single.triangles.clear();
    ch.objects[1].subsets.push_back(single);
    cases.push_back(extra);

    // The bundled sample, converted the way scripts/run-sample.sh does it (every switch on).
    Case sample;
    sample.name = "sample";
    sample.character = SampleCharacter();
    sample.flipV = sample.relativeTexturePath = sample.triangleList = true;
    cases.push_back(sample);

    // Mesh-only scenes: a skinned character with its skeleton left out, whose meshes still sit
    // where its nodes place them, and a static model without bones.
    Case meshOnly = cases[2];
    meshOnly.name = "mesh-only";
    meshOnly.exportSkeleton = false;
    cases.push_back(meshOnly);
    Case noBones = cases[0];
    noBones.name = "no-bones";
    noBones.character.boneNames.clear();
    noBones.character.parents.clear();
    noBones.character.locals.clear();
    // With no bones there are no global matrices, and a node left at 1 would make ExpectedScene
    // index past them.
    for (ObjectMesh& o : noBones.character.objects)
        o.node = -1;
    cases.push_back(noBones);
    return cases;
}

// ---- what the converter should make, from the description ----

namespace {

// Material index 0 with textures 0 and 1 gives mat0-0-1. Subsets with the same index but other
// textures therefore count as different materials.
std::string MaterialName(const SubsetMesh& s)
{
    std::string name = "mat" + std::to_string(s.materialIndex);
    for (const TexRefDesc& r : s.texRefs)
        name += "-" + std::to_string(r.texId);
    return name;
}

// The vector must not be zero, as its length is the divisor.
std::array<double, 3> Normalized(std::array<float, 3> v)
{
    double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// The first element with the usage, or null. For texture coordinates the usage index is matched
// only as zero or not zero, so asking for 1 also finds 2; for other usages it is ignored.
const ElementDesc* Element(const ObjectMesh& o, std::uint16_t usage, std::uint8_t usageIndex = 0)
{
    for (const ElementDesc& e : o.elements)
        if (e.usage == usage && (usage != kTexCoord || (e.usageIndex == 0) == (usageIndex == 0)))
            return &e;
    return nullptr;
}

// Types that yield a DiffuseUV2 set when the second coordinate element has them.
bool HalfPair(std::uint32_t t) { return t == 0x1A2360 || t == 0x2C235F || t == 0x80F || t == 0x808 || t == 0xA || t == 0xB; }
// The types among those above that hold two pairs in one element; the second pair becomes a set of
// its own.
bool SecondPair(std::uint32_t t) { return t == 0x80F || t == 0xB; }

// Id 1 gives 01.dds. The path starts with the case's folder even when the tool is told to write
// relative ones, and Convert must have set that folder.
std::string TexturePath(const Case& c, int id)
{
    char name[16];
    std::snprintf(name, sizeof name, "%02d.dds", id);
    return c.folder + "dds/m/" + name;
}

} // namespace

interop::Expected ExpectedScene(const Case& c)
{
    const CharacterDesc& ch = c.character;
    interop::Expected e;
    std::vector<Matrix> globals = CharacterGlobals(ch);
    // Without the skeleton no bones are expected, but the globals are still needed to place the
    // meshes.
    for (std::size_t b = 0; b < ch.boneNames.size() && c.exportSkeleton; ++b) {
        interop::ExpectedBone bone;
        bone.m_name = ch.boneNames[b];
        bone.m_parent = ch.parents[b] >= 0 ? ch.boneNames[ch.parents[b]] : "";
        std::copy(globals[b].begin(), globals[b].end(), bone.m_bind.begin());
        e.m_bones.push_back(bone);
    }
    std::set<std::string> materials;
    for (std::size_t i = 0; i < ch.objects.size(); ++i) {
        const ObjectMesh& o = ch.objects[i];
        // A skipped object still uses up its number: after hair_blur at position 2, the mesh of
        // hair_Blur is named hair_Blur_03_00.
        if (o.name.find("blur") != std::string::npos)
            continue;
        // The mesh is placed by the node that holds the object's stored index; the skin takes the
        // palette of the node that holds its position.
        std::size_t placedBy = o.index >= 0 ? std::size_t(o.index) : i;
        // An index past the objects, or an object without a node, leaves the mesh unmoved.
        std::int32_t placing = placedBy < ch.objects.size() ? ch.objects[placedBy].node : -1;
        Matrix m = placing >= 0 ? globals[placing] : Identity();
        const ElementDesc* uv0 = Element(o, kTexCoord, 0);
        const ElementDesc* uv1 = Element(o, kTexCoord, 1);
        for (std::size_t j = 0; j < o.subsets.size(); ++j) {
            const SubsetMesh& s = o.subsets[j];
            if (s.vertices.size() <= 1)
                continue;
            interop::ExpectedMesh mesh;
            char name[64];
            std::snprintf(name, sizeof name, "%s_%02d_%02d", o.name.c_str(), int(i), int(j));
            mesh.m_name = name;
            mesh.m_material = MaterialName(s);
            // Only v is turned over: 0.25 becomes 0.75.
            auto flip = [&](std::array<float, 2> uv) {
                return std::array<double, 2> {uv[0], c.flipV ? 1.0 - uv[1] : uv[1]};
            };
            for (std::size_t v = 0; v < s.vertices.size(); ++v) {
                const VertexValues& x = s.vertices[v];
                std::array<double, 3> p {};
                // Elements r, r + 4 and r + 8 form row r of the matrix, and r + 12 is its
                // translation.
                for (int r = 0; r < 3; ++r)
                    p[r] = double(m[r]) * x.position[0] + double(m[4 + r]) * x.position[1] +
                           double(m[8 + r]) * x.position[2] + m[12 + r];
                mesh.m_points.push_back(p);
                // Unlike the points, normals are not put through the placing matrix; only their
                // length is changed.
                mesh.m_normals.push_back(Normalized(x.normal));
                // Without a first coordinate element each vertex is expected at (1, 1), whether or
                // not v is flipped.
                mesh.m_uvSets["DiffuseUV"].push_back(uv0 ? flip(x.uv[0]) : std::array<double, 2> {1, 1});
                // The first element feeds uv[0] and uv[1], the second uv[2] and uv[3]. With type
                // 0x80F in both, as in the third row of the cases, a mesh has four sets.
                if (uv0 && SecondPair(uv0->type))
                    mesh.m_uvSets["NomalUV"].push_back(flip(x.uv[1]));
                if (uv1 && HalfPair(uv1->type))
                    mesh.m_uvSets["DiffuseUV2"].push_back(flip(x.uv[2]));
                if (uv1 && SecondPair(uv1->type))
                    mesh.m_uvSets["NomalUV2"].push_back(flip(x.uv[3]));
                // Only an object that hangs on a node has a palette, and with it a skin.
                for (int k = 0; k < 8 && o.node >= 0 && c.exportSkeleton; ++k)
                    if (x.weights[k] != 0)
                        mesh.m_weights[ch.boneNames[o.palette[x.palette[k]]]][int(v)] = x.weights[k];
            }
            for (const auto& t : s.triangles)
                mesh.m_triangles.push_back({t[0], t[1], t[2]});
            e.m_meshes.push_back(mesh);

            // Meshes can share a material, which is described on first use. The mesh itself is
            // already stored at this point.
            if (!materials.insert(mesh.m_material).second)
                continue;
            interop::ExpectedMaterial mat;
            mat.m_name = mesh.m_material;
            const auto& col = ch.materials[s.materialIndex].colors;
            mat.m_ambient = {col[0][0], col[0][1], col[0][2]};
            mat.m_diffuse = {col[1][0], col[1][1], col[1][2]};
            mat.m_transparency = col[1][3];
            mat.m_specular = {col[2][0], col[2][1], col[2][2]};
            mat.m_shininess = col[2][3];
            mat.m_emissive = {col[3][0], col[3][1], col[3][2]};
            const char* channels[] = {"DiffuseColor", "NormalMap", "SpecularColor", "AmbientColor"};
            // The id must be in range and the type one of the four channels, and type 0 also needs
            // a first word of 0: {7, 0, 2} is dropped, {7, 1, 2} would count. A later reference of
            // the same type replaces an earlier one.
            for (const TexRefDesc& r : s.texRefs)
                if (r.texId >= 0 && r.texId < int(ch.textures.size()) && r.texType < 4 && (r.texType || !r.word0))
                    mat.m_textures[channels[r.texType]] = TexturePath(c, r.texId);
            e.m_materials.push_back(mat);
        }
    }
    return e;
}

// ---- running the tool and the readers ----

Converted Convert(Case& c, const std::string& root, const std::string& command, const std::string& extension)
{
    // The name is appended directly, so root must end in a slash. It should also be absolute,
    // because the working folder of the whole process changes with each call.
    c.folder = root + c.name + "/";
    WriteCharacter(c.character, c.folder + "m.tmc");
    // Relative texture paths are meant to be used from the model's folder; otherwise the model is
    // named from another folder, and its textures must still be found.
    fs::current_path(c.relativeTexturePath ? c.folder : root);
    std::string tmc = c.relativeTexturePath ? "m.tmc" : c.name + "/m.tmc";
    Converted out;
    // The switches are told apart by position alone: skeleton, flipped v, relative texture paths,
    // triangle list.
    out.result = RunExe({command, tmc, std::to_string(c.character.gameType), c.exportSkeleton ? "1" : "0",
                         c.flipV ? "1" : "0", c.relativeTexturePath ? "1" : "0", c.triangleList ? "1" : "0"});
    // The extension follows .tmc and does not replace it, a name that CheckReadings builds again
    // for itself.
    out.file = c.folder + "m.tmc." + extension;
    return out;
}

// Reads all cases in one run of the reader, then compares them one by one. Each case must have
// been through Convert with the same extension.
void CheckReadings(Reader reader, const std::vector<Case>& cases, const std::string& root, const std::string& extension)
{
    const std::string name = reader == Reader::kBlender ? "blender" : "three";
    const std::string dump = name + "-" + extension + ".json";
    std::string command;
    if (reader == Reader::kBlender) {
        // GTEST_SKIP, like the ASSERT and FAIL below, returns from this function only; a caller
        // with more to do carries on.
        if (std::string(TMCKIT_BLENDER).empty())
            GTEST_SKIP() << "Blender is not installed (scripts/setup.sh installs it)";
        command = std::string(TMCKIT_BLENDER) + " -b --factory-startup -noaudio --python " TMCKIT_INTEROP_DIR
                  "/blender_read.py --";
    } else {
        if (std::string(TMCKIT_NODE).empty())
            GTEST_SKIP() << "Node.js is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(fs::exists(TMCKIT_INTEROP_DIR "/js/node_modules/three/package.json"))
            << "three.js is not installed: scripts/setup.sh runs npm ci --prefix tests/interop/js";
        command = std::string(TMCKIT_NODE) + " " TMCKIT_INTEROP_DIR "/js/three_read.mjs";
    }
    // The reader takes its arguments in pairs, the converted file and then the dump to write. The
    // quotes keep paths with spaces whole.
    for (const Case& c : cases)
        command += " '" + c.folder + "m.tmc." + extension + "' '" + c.folder + dump + "'";
    const std::string log = root + name + "-" + extension + ".log";
    command += " > '" + log + "' 2>&1";
    // Without a successful run the dumps cannot be relied on, so the check ends here and shows the
    // log.
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        FAIL() << command << "\n" << std::string(std::istreambuf_iterator<char>(in), {});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " (" + name + ", " + extension + ")");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the script opens it.
        std::ofstream(c.folder + "expected.json") << interop::ExpectedJson(ExpectedScene(c));
        const std::string report = c.folder + name + "-" + extension + "-compare.txt";
        std::string compare = std::string(TMCKIT_PYTHON) + " " TMCKIT_INTEROP_DIR "/compare_scene.py '" + c.folder +
                              "expected.json' '" + c.folder + dump + "' --tolerance 1e-4 > '" + report + "' 2>&1";
        int status = std::system(compare.c_str());
        std::ifstream in(report);
        // An EXPECT, so a case that differs shows its report and the remaining ones are still
        // compared.
        EXPECT_EQ(status, 0) << std::string(std::istreambuf_iterator<char>(in), {});
    }
}

} // namespace e2e
