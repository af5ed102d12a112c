// The GLB writer on scenes built by hand: every case is written, passed through the Khronos glTF
// validator (npm gltf-validator, installed into tests/gltf/ by scripts/setup.sh), which must report
// no error and no warning, and read back with tinygltf, whose reading is compared with the scene:
// names, positions, triangles, unit normals and tangents, the V rule, weights summing to 1 and the
// heaviest eight kept, inverse bind matrices that undo the bones' global matrices, materials and
// their extras, and the texture that could not be decoded left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <glm/gtc/type_ptr.hpp>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// The core library may hold tinygltf's implementation too (for reading glTF back): the test's
// own copy lives in a namespace of its own.
#define tinygltf glb_writer_test_tinygltf
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "fixture/capture.h"
#include "base/print.h"
#include "gltf/glbwriter.h"
#include "scene/scene.h"

namespace fs = std::filesystem;

namespace {

Diagnostics g_unread; // the messages of writes whose messages are not looked at

// ---- building scenes

// A w x h grid of vertices in the plane z = slope * x, two triangles per cell, every set's
// texture coordinates (x, y) scaled differently per set.
scene::MeshValues Grid(int w, int h, float slope = 0.0f)
{
    // Vertices go row by row, so vertex (i, j) has index j * w + i. Both w and h must be at least
    // 2, because the texture coordinates divide by w - 1 and h - 1, and w * h must not pass 65536,
    // because the triangles hold 16-bit indices.
    scene::MeshValues v;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const float x = static_cast<float>(i), y = static_cast<float>(j);
            v.m_positions.push_back({x, y, slope * x});
            // Deliberately not of unit length when the slope is not 0: for slope 0.5 the length is
            // about 1.118, so a writer that copied normals unchanged would fail CheckMesh.
            v.m_normals.push_back({-slope, 0.0f, 1.0f});
            // Perpendicular to the normal (-2 * slope + 2 * slope = 0) but at least 2 long, so it
            // has to be normalised. The fourth component alternates between 0 and -0.5, neither a
            // valid handedness; CheckMesh expects 1 and -1 for them.
            v.m_tangents.push_back({2.0f, 0.0f, 2.0f * slope, i % 2 ? -0.5f : 0.0f});
            // Set s has u from 0 to s + 1 and v from 0.125 * s to 0.125 * s + 0.5. Set 3, for
            // example, has u up to 4 and v from 0.375 to 0.875, so a set written in another's
            // place shows up in the comparison.
            for (int s = 0; s < scene::kUvSetCount; ++s)
                v.m_uvs[s].push_back({x / (w - 1) * (s + 1), y / (h - 1) * 0.5f + 0.125f * s});
        }
    for (int j = 0; j + 1 < h; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            // The corners of a cell: a and b on row j, c and d above them on row j + 1. In a grid
            // 4 wide the first cell is 0, 1, 4, 5 and gives (0, 1, 4) and (4, 1, 5). Both run
            // counterclockwise seen from +z, so their cross products point the same way as the
            // vertex normals.
            const auto a = static_cast<std::uint16_t>(j * w + i), b = static_cast<std::uint16_t>(a + 1),
                       c = static_cast<std::uint16_t>(a + w), d = static_cast<std::uint16_t>(c + 1);
            v.m_triangles.push_back({a, b, c});
            v.m_triangles.push_back({c, b, d});
        }
    return v;
}

scene::Mesh MeshOf(const std::string& name, scene::MeshValues values, std::array<bool, 4> uvs, bool tangent,
                   std::int32_t material)
{
    // The counts are taken from the values here and do not follow later edits: a case that changes
    // m_triangleCount afterwards leaves what m_make produces as it was.
    scene::Mesh m;
    m.m_name = name;
    m.m_material = material;
    m.m_vertexCount = static_cast<std::uint32_t>(values.m_positions.size());
    m.m_triangleCount = static_cast<std::uint32_t>(values.m_triangles.size());
    m.m_hasNormal = true;
    m.m_hasTangent = tangent;
    m.m_hasUv = uvs;
    m.m_uvSets = uvs;
    // The diffuse set is marked in m_uvSets even when `uvs` leaves it out, while m_hasUv keeps the
    // caller's choice. CheckMesh goes by m_hasUv, so such a set must not reach the file as one
    // with values.
    m.m_uvSets[scene::kDiffuseUv] = true;
    // Sets the mesh does not have lose the grid's coordinates: the diffuse one becomes (1, 1) for
    // each vertex, the others become empty. This has to happen before the lambda below copies the
    // values.
    for (int s = 0; s < scene::kUvSetCount; ++s)
        if (!uvs[s])
            values.m_uvs[s].assign(s == scene::kDiffuseUv ? values.m_positions.size() : 0, glm::vec2(1.0f));
    // The lambda owns its copy of the values, so a copied mesh still yields them after this
    // function returns, and repeated calls give the same result. The assignment replaces whatever
    // `out` held.
    m.m_make = [values](scene::MeshValues& out) { out = values; };
    return m;
}

scene::Texture TextureOf(std::int32_t id)
{
    char name[16];
    std::snprintf(name, sizeof name, "tex-%02d", id);
    // Id 3 becomes the name "tex-03" and the path "dds/m/tex-03.dds". The warning expected in the
    // parameterised test is put together from the same pattern for ids of one digit.
    return scene::Texture {id, name, std::string("dds/m/") + name + ".dds"};
}

scene::Material MaterialOf(const std::string& name, std::vector<scene::TextureUse> textures, bool colours = true)
{
    scene::Material m;
    m.m_name = name;
    m.m_hasColours = colours;
    if (colours) {
        // Some values lie outside glTF's ranges on purpose. The diffuse blue of 1.5 must be
        // written as 1 and the emissive blue of -1 as 0, while the extras keep them unchanged. The
        // alpha of 0.5 asks for blending, and the shininess of 30 gives a roughness of sqrt(2 /
        // 32) = 0.25.
        m.m_ambient = {0.1f, 0.2f, 0.3f, 0.25f};
        m.m_diffuse = {0.8f, 0.6f, 1.5f, 0.5f};
        m.m_specular = {0.3f, 0.3f, 0.3f, 30.0f};
        m.m_emissive = {0.0f, 0.25f, -1.0f, 1.0f};
    }
    m.m_textures = std::move(textures);
    return m;
}

scene::Bone BoneOf(const std::string& name, std::int32_t parent, glm::dvec3 t, glm::dvec3 r, glm::dvec3 s = glm::dvec3(1.0))
{
    return scene::Bone {name, parent, t, r, s};
}

// A skin of the mesh: per vertex the (bone, weight) pairs of `weights`, grouped by bone.
scene::Skin SkinOf(std::uint32_t mesh, const std::vector<std::vector<std::pair<std::int32_t, float>>>& weights)
{
    scene::Skin skin;
    skin.m_mesh = mesh;
    std::map<std::int32_t, scene::Influences> byBone;
    for (std::size_t v = 0; v < weights.size(); ++v)
        for (auto [bone, w] : weights[v]) {
            // Bones are listed in the order they are first named. The test must come before
            // byBone[bone], which would create the entry and make the bone look already listed.
            if (!byBone.count(bone))
                skin.m_bones.push_back(bone);
            byBone[bone].push_back({static_cast<std::int32_t>(v), w});
        }
    // m_counts runs parallel to m_bones: entry k is the length of the list that m_make gives for
    // bone m_bones[k].
    for (std::int32_t bone : skin.m_bones)
        skin.m_counts.push_back(static_cast<std::uint32_t>(byBone[bone].size()));
    // The captured skin is a copy made before m_make is set; only its m_bones is used. The lists
    // are appended in m_bones order, so a caller has to pass an empty vector for list k to belong
    // to m_bones[k].
    skin.m_make = [skin, byBone](std::vector<scene::Influences>& out) {
        for (std::int32_t bone : skin.m_bones)
            out.push_back(byBone.at(bone));
    };
    return skin;
}

const std::array<bool, 4> kDiffuseOnly {true, false, false, false};
const std::array<bool, 4> kTwoSets {true, true, false, false};

// ---- the cases

struct Case {
    std::string name;
    scene::Scene scene;
    std::set<std::int32_t> failing; // texture ids the image source cannot decode
    bool hostile = false;           // values the writer mends: compared for validity only
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

scene::Scene Textured(bool flipV)
{
    scene::Scene s;
    s.m_flipV = flipV;
    // The ids differ from the positions in this list. A TextureUse refers to the position, so {1,
    // kNormalMap} below means the texture with id 3, whereas Case::failing holds ids.
    s.m_textures = {TextureOf(0), TextureOf(3), TextureOf(5), TextureOf(7)};
    s.m_materials.push_back(MaterialOf("mat0-0-3-5-7", {{0, scene::Channel::kDiffuse}, {1, scene::Channel::kNormalMap},
                                                       {2, scene::Channel::kSpecular}, {3, scene::Channel::kAmbient}}));
    s.m_meshes.push_back(MeshOf("body_00_00", Grid(4, 3), {true, true, true, true}, true, 0));
    return s;
}

// Builds a chain root, spine, head and hangs all further bones under head. boneCount must be at
// least 3: the three are added regardless, but the weights are spread over boneCount bones.
scene::Scene Skinned(std::size_t boneCount)
{
    scene::Scene s;
    s.m_bones.push_back(BoneOf("root", -1, {0, 0, 0}, {0, 0, 0}));
    // The scale differs per axis, so the matrices of this bone and those below it come out right
    // only when translation, rotation and scale are combined in the right order.
    s.m_bones.push_back(BoneOf("spine", 0, {0, 1, 0}, {10, 20, 30}, {1, 2, 1}));
    s.m_bones.push_back(BoneOf("head", 1, {0.5, 1, -0.25}, {-45, 0, 90}));
    while (s.m_bones.size() < boneCount)
        s.m_bones.push_back(BoneOf("b" + std::to_string(s.m_bones.size()), 2, {0.1, 0, 0}, {0, 5, 0}));
    s.m_rootBone = 0;
    s.m_materials.push_back(MaterialOf("mat1", {}));
    scene::Mesh mesh = MeshOf("body_00_00", Grid(4, 3), kDiffuseOnly, false, 0);
    // Vertices 10 and 11 have no influences, so they must end up wholly on this bone, with joint 1
    // at weight 1.
    mesh.m_nodeBone = 1;
    s.m_meshes.push_back(mesh);
    // Vertex v has v + 1 influences (vertices 8 to 9 have nine and ten), the last two none; vertex 1
    // names bone 2 twice.
    const auto last = static_cast<std::int32_t>(boneCount - 1);
    std::vector<std::vector<std::pair<std::int32_t, float>>> weights(12);
    // With 12 bones, vertex 9 names ten different ones, as 7 and 12 share no factor, and its
    // weights are 0.45, 0.25, 0.05, 0.35 and 0.15, twice over. The two of 0.05 must be dropped.
    // With 5 bones the indices repeat from k = 5 on, so merging is exercised too. The weights do
    // not sum to 1 in general, which makes the writer scale them.
    for (int v = 0; v < 10; ++v)
        for (int k = 0; k <= v; ++k)
            weights[v].push_back({(k * 7 + v) % (last + 1), 0.05f + 0.1f * static_cast<float>((k * 3 + v) % 5)});
    // Merged, bone 2 has 0.25 + 0.25 = 0.5, as much as bone 0. An unmerged list would give three
    // influences instead of two.
    weights[1] = {{2, 0.25f}, {0, 0.5f}, {2, 0.25f}};
    // An influence of weight 0 on the last bone, which must not count as one of the vertex's
    // joints.
    weights[3].push_back({last, 0.0f});
    s.m_skins.push_back(SkinOf(0, weights));
    return s;
}

std::vector<Case> Cases()
{
    // A case's name becomes both a GoogleTest parameter name and a file name, so it must be unique
    // and made of letters, digits and underscores.
    std::vector<Case> cases;
    cases.push_back({"textured_flipV", Textured(true), {}});
    cases.push_back({"textured_noFlipV", Textured(false), {}});
    {
        Case c {"texture_fails", Textured(true), {3}};
        // Id 3 is the normal map. With it undecodable and the mesh's own tangents switched off,
        // nothing needs tangents any more, and CheckMesh expects the file to have no TANGENT
        // attribute.
        c.scene.m_meshes[0].m_hasTangent = false;
        cases.push_back(c);
    }
    {
        // A normal map and no tangents: computed from the normal-map set, then (a second mesh of
        // the material without that set) from the diffuse set.
        Case c {"computed_tangents", Textured(true), {}};
        c.scene.m_meshes[0] = MeshOf("body_00_00", Grid(3, 3, 0.5f), kTwoSets, false, 0);
        c.scene.m_meshes.push_back(MeshOf("body_00_01", Grid(3, 2), kDiffuseOnly, false, 0));
        // Without any texture coordinates there is no direction of growing u, so CheckMesh only
        // asks for tangents that are unit, perpendicular to the normal and of handedness 1 or -1.
        c.scene.m_meshes.push_back(MeshOf("body_00_02", Grid(2, 2), {false, false, false, false}, false, 0));
        cases.push_back(c);
    }
    {
        Case c {"zero_normals", {}, {}};
        scene::MeshValues v = Grid(3, 3, 0.5f);
        // Two opposite corners and the centre of the 3 x 3 grid get normals without a usable
        // direction: zero, NaN and infinite. They must be rebuilt from the triangles around them,
        // which all lie in one plane, so the result is (-0.5, 0, 1) made unit.
        v.m_normals[0] = glm::vec3(0.0f);
        v.m_normals[4] = glm::vec3(NAN, 0.0f, 1.0f);
        v.m_normals[8] = glm::vec3(INFINITY, 0.0f, 0.0f);
        c.scene.m_meshes.push_back(MeshOf("flat_00_00", v, kDiffuseOnly, false, -1));
        scene::MeshValues lone = Grid(2, 2);
        // With a zero normal and no triangle to rebuild it from, this vertex must get the fallback
        // (0, 0, 1).
        lone.m_positions.push_back({5, 5, 5}); // in no triangle
        lone.m_normals.push_back(glm::vec3(0.0f));
        for (auto& set : lone.m_uvs)
            set.push_back({0, 0});
        c.scene.m_meshes.push_back(MeshOf("flat_00_01", lone, {}, false, -1));
        cases.push_back(c);
    }
    {
        Case c {"empty_meshes", Textured(true), {}};
        scene::Mesh none = MeshOf("body_00_01", Grid(2, 2), kDiffuseOnly, false, 0);
        // Only the count says the mesh is empty; m_make still returns two triangles. The node must
        // be written without a mesh all the same.
        none.m_triangleCount = 0;
        scene::MeshValues flat = Grid(2, 2);
        // None of these can be drawn: the first two name a vertex twice, the third names vertex 9
        // of a mesh with 4. The count is 3, so the writer learns that nothing is left only from
        // the values.
        flat.m_triangles = {{0, 0, 1}, {1, 2, 2}, {0, 1, 9}};
        c.scene.m_meshes.push_back(none);
        c.scene.m_meshes.push_back(MeshOf("body_00_02", flat, kDiffuseOnly, false, 0));
        cases.push_back(c);
    }
    {
        Case c {"no_colours", {}, {}};
        c.scene.m_materials.push_back(MaterialOf("mat2", {}, false));
        c.scene.m_meshes.push_back(MeshOf("plain_00_00", Grid(2, 2), kDiffuseOnly, false, 0));
        cases.push_back(c);
    }
    {
        Case c {"nothing_to_draw", {}, {}};
        c.scene.m_materials.push_back(MaterialOf("mat9", {}));
        cases.push_back(c);
    }
    cases.push_back({"skinned", Skinned(12), {}});
    // More than 256 bones no longer fit joint indices of one byte, so CheckWeights expects 16-bit
    // ones here.
    cases.push_back({"skinned_300_bones", Skinned(300), {}});
    {
        // Bones without a parent besides the root, and a static mesh beside the skinned one.
        Case c {"skinned_several_roots", Skinned(5), {}};
        // Bone 4 stays under bone 2. Together with the bone added next, three bones now have no
        // parent: 0, 3 and 5.
        c.scene.m_bones[3].m_parent = -1;
        c.scene.m_bones.push_back(BoneOf("loose", -1, {1, 2, 3}, {0, 0, 45}));
        c.scene.m_meshes.push_back(MeshOf("prop_01_00", Grid(2, 2), kDiffuseOnly, false, 0));
        cases.push_back(c);
    }
    {
        // What a damaged model may leave: values that are not finite, bones linked in a circle, a
        // scale of zero, a triangle naming the last vertex of a large mesh.
        Case c {"hostile_values", Skinned(4), {}, true};
        c.scene.m_bones[1].m_rotation.x = NAN;
        c.scene.m_bones[2].m_scale = glm::dvec3(0.0);
        c.scene.m_bones[3].m_translation.y = INFINITY;
        // Bones 0 and 3 become each other's parent, so a walk towards the root would not end
        // unless it notices the circle.
        c.scene.m_bones[0].m_parent = 3;
        c.scene.m_bones[3].m_parent = 0;
        scene::MeshValues v = Grid(2, 2);
        // Fills the mesh up to the highest 16-bit index. 65535 is the primitive restart value of
        // 16-bit indices and glTF does not allow it in an index accessor, so the triangle below is
        // valid only with 32-bit indices. The added positions have a y of NaN, which must be
        // written as 0.
        v.m_positions.resize(65536, glm::vec3(0.5f, NAN, 1.0f));
        // Far fewer normals than positions; CheckMesh treats the missing ones as zero. The
        // tangents stay at the grid's four although the mesh says it has them, so the rest must be
        // made up by the writer.
        v.m_normals.resize(10);
        v.m_triangles.push_back({0, 1, 65535});
        c.scene.m_meshes.push_back(MeshOf("wide_00_00", v, {}, true, -1));
        cases.push_back(c);
    }
    return cases;
}

// ---- writing, validating, reading

// A folder of this process's own, removed when the test ends.
class WorkDir {
public:
    // The process id keeps parallel test processes apart, but within one process the path is the
    // same for each object. Two must not be alive at once, or the first to be destroyed would
    // delete the other's files.
    WorkDir() : m_path(fs::temp_directory_path() / ("tmckit_glb_" + std::to_string(::getpid())))
    {
        fs::create_directories(m_path);
    }
    ~WorkDir()
    {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// 2 x 2 RGBA pixels of the texture's id, as PNG.
gltf::ImageSource ImagesFailing(const std::set<std::int32_t>& failing)
{
    // The set is captured by value, so the source does not depend on the caller's set staying
    // alive, and calls share no changing state.
    return [failing](const scene::Texture& t, std::vector<std::uint8_t>& png, std::string& error) {
        if (failing.count(t.m_id)) {
            // This text must reappear inside the writer's warning; the parameterised test looks
            // for it word for word.
            error = "BC7 is not decoded";
            return false;
        }
        const std::uint8_t id = static_cast<std::uint8_t>(t.m_id);
        // One reddish, one green, one blue and one half-transparent grey pixel whose strength is
        // the id, so different ids give different images.
        const std::uint8_t pixels[16] = {id, 0, 0, 255, 0, id, 0, 255, 0, 0, id, 255, id, id, id, 128};
        // The encoder hands its output to the callback, which appends it to `png` through the
        // context pointer. The last argument, 8, is the length of a row: 2 pixels of 4 bytes.
        stbi_write_png_to_func([](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        }, &png, 2, 2, 4, pixels, 8);
        return true;
    };
}

// The validator's report; `clean` when it has no error and no warning.
std::string Validate(const fs::path& glb, bool& clean)
{
    // The script is looked up beside this source file, so the test needs the source tree at the
    // path it was compiled from.
    const fs::path script = fs::path(__FILE__).parent_path() / "gltf" / "validate.mjs";
    // The quotes keep paths with spaces in one piece in the shell, and 2>&1 brings node's own
    // error messages into the report that a failing test shows.
    const std::string command = "node '" + script.string() + "' '" + glb.string() + "' 2>&1";
    std::string report;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        clean = false;
        return "cannot run node";
    }
    char buf[4096];
    // Reads until the pipe is closed. Closing it earlier could cut the script off while it is
    // still writing and falsify its exit status.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        report.append(buf, n);
    // The verdict is the script's exit status; the text is not searched here. A status other than
    // 0, including a missing node, counts as not clean.
    clean = ::pclose(p) == 0;
    return report;
}

bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*)
{
    // tinygltf is built without its image decoder, so this callback takes the decoder's place and
    // keeps the bytes as they are stored, still encoded.
    image->image.assign(bytes, bytes + size);
    return true;
}

bool Read(const fs::path& glb, tinygltf::Model& model, std::string& error)
{
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(KeepImageBytes, nullptr);
    std::string warning;
    return loader.LoadBinaryFromFile(&model, &error, &warning, glb.string());
}

// An accessor's values as doubles, component after component.
std::vector<double> ValuesOf(const tinygltf::Model& model, int index)
{
    // A missing accessor or view has index -1, which the cast turns into a huge number, so at()
    // throws instead of reading other memory. Doubles hold all the component types handled below
    // exactly, which is why callers can compare many values with EXPECT_EQ.
    const tinygltf::Accessor& a = model.accessors.at(static_cast<std::size_t>(index));
    const tinygltf::BufferView& view = model.bufferViews.at(static_cast<std::size_t>(a.bufferView));
    // Values are taken as tightly packed in buffer 0: the view's byteStride is not consulted, so a
    // writer that interleaved attributes would need a change here.
    const std::uint8_t* p = model.buffers.at(0).data.data() + view.byteOffset + a.byteOffset;
    const std::size_t n = a.count * static_cast<std::size_t>(tinygltf::GetNumComponentsInType(a.type));
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (a.componentType) {
        // Copied with memcpy because the bytes carry no promise of alignment for a float or an
        // integer.
        case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, p + 4 * i, 4); out[i] = f; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { std::uint32_t u; std::memcpy(&u, p + 4 * i, 4); out[i] = u; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { std::uint16_t u; std::memcpy(&u, p + 2 * i, 2); out[i] = u; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = p[i]; break;
        default: ADD_FAILURE() << "component type " << a.componentType;
        }
    }
    return out;
}

// ---- checks

double Length3(const std::vector<double>& v, std::size_t i)
{
    return std::sqrt(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]);
}

void CheckMesh(const tinygltf::Model& model, const scene::Scene& s, std::size_t index)
{
    SCOPED_TRACE(s.m_meshes[index].m_name);
    const scene::Mesh& mesh = s.m_meshes[index];
    // Relies on the mesh nodes coming first in the file, in scene order, so that node `index`
    // belongs to mesh `index`. CheckWeights relies on the same order.
    const tinygltf::Node& node = model.nodes.at(index);
    EXPECT_EQ(node.name, mesh.m_name);
    EXPECT_TRUE(node.translation.empty() && node.rotation.empty() && node.scale.empty() && node.matrix.empty());
    scene::MeshValues values;
    mesh.m_make(values);
    // Done before the expected normals are computed, since those that are rebuilt from triangles
    // must start from the same zeros that the file holds.
    for (glm::vec3& p : values.m_positions) // positions that are not finite are written as 0
        for (int c = 0; c < 3; ++c)
            p[c] = std::isfinite(p[c]) ? p[c] : 0.0f;
    // The triangles expected in the file: three different vertices, all in range, in their
    // original order, because the indices are compared one by one below.
    std::vector<scene::Triangle> drawn;
    for (const scene::Triangle& t : values.m_triangles)
        if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2] && std::max({t[0], t[1], t[2]}) < values.m_positions.size())
            drawn.push_back(t);
    if (mesh.m_triangleCount == 0 || drawn.empty()) {
        EXPECT_EQ(node.mesh, -1);
        return;
    }
    ASSERT_GE(node.mesh, 0);
    const tinygltf::Mesh& m = model.meshes.at(static_cast<std::size_t>(node.mesh));
    EXPECT_EQ(m.name, mesh.m_name);
    ASSERT_EQ(m.primitives.size(), 1u);
    const tinygltf::Primitive& p = m.primitives[0];
    EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES);
    EXPECT_EQ(p.material, mesh.m_material);
    const std::vector<double> indices = ValuesOf(model, p.indices);
    ASSERT_EQ(indices.size(), drawn.size() * 3);
    for (std::size_t t = 0; t < drawn.size(); ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(indices[t * 3 + k], drawn[t][k]);
    const std::vector<double> positions = ValuesOf(model, p.attributes.at("POSITION"));
    ASSERT_EQ(positions.size(), values.m_positions.size() * 3);
    for (std::size_t v = 0; v < values.m_positions.size(); ++v)
        for (int c = 0; c < 3; ++c) {
            const float want = values.m_positions[v][c];
            EXPECT_EQ(positions[v * 3 + c], std::isfinite(want) ? want : 0.0f);
        }
    // Unit normals; one without a direction is the average of its triangles' (area-weighted),
    // (0, 0, 1) in none.
    const std::vector<double> normals = ValuesOf(model, p.attributes.at("NORMAL"));
    ASSERT_EQ(normals.size(), values.m_positions.size() * 3);
    for (std::size_t v = 0; v < values.m_positions.size(); ++v) {
        glm::dvec3 want = v < values.m_normals.size() ? glm::dvec3(values.m_normals[v]) : glm::dvec3(0.0);
        // Written as !(length > 0) because a comparison with NaN is false, so NaN is caught
        // together with zero; isfinite adds the infinite ones.
        if (!(glm::length(want) > 0.0) || !std::isfinite(glm::length(want))) {
            want = glm::dvec3(0.0);
            // A cross product is twice the triangle's area long, so the plain sum gives larger
            // triangles more weight. For vertex 0 of the sloped 3 x 3 grid only (0, 1, 3) counts:
            // (1, 0, 0.5) x (0, 1, 0) = (-0.5, 0, 1), or about (-0.447, 0, 0.894) made unit.
            for (const scene::Triangle& t : drawn)
                if (t[0] == v || t[1] == v || t[2] == v)
                    want += glm::cross(glm::dvec3(values.m_positions[t[1]] - values.m_positions[t[0]]),
                                       glm::dvec3(values.m_positions[t[2]] - values.m_positions[t[0]]));
            if (!(glm::length(want) > 0.0) || !std::isfinite(glm::length(want)))
                want = glm::dvec3(0, 0, 1);
        }
        want = glm::normalize(want);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(normals[v * 3 + c], want[c], 1e-6) << "vertex " << v;
    }
    // Tangents: the mesh's own made unit, or computed along the growing u of the grids. The
    // computed ones have glTF's handedness: the bitangent cross(normal, tangent) * w points where
    // the written v falls (the texture's up); the grids' written v grows with y with flipV, and
    // against it without.
    const bool normalMap = p.material >= 0 && model.materials.at(static_cast<std::size_t>(p.material)).normalTexture.index >= 0;
    EXPECT_EQ(p.attributes.count("TANGENT") != 0, mesh.m_hasTangent || normalMap);
    if (p.attributes.count("TANGENT")) {
        const std::vector<double> tangents = ValuesOf(model, p.attributes.at("TANGENT"));
        ASSERT_EQ(tangents.size(), values.m_positions.size() * 4);
        for (std::size_t v = 0; v < values.m_positions.size(); ++v) {
            const double* t = &tangents[v * 4];
            EXPECT_NEAR(Length3(tangents, v * 4), 1.0, 1e-6);
            if (!mesh.m_hasTangent && mesh.m_hasUv[scene::kDiffuseUv]) {
                // Vertices 0 and 1 are neighbours along x, where the grids' u grows, so this edge
                // is the expected tangent for the whole flat mesh.
                const glm::dvec3 slope = glm::normalize(glm::dvec3(values.m_positions[1] - values.m_positions[0]));
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(t[c], slope[c], 1e-6) << "vertex " << v;
                EXPECT_TRUE(t[3] == 1.0 || t[3] == -1.0);
                // On these grids cross(normal, tangent) points along +y. With flipV the bitangent
                // has to point along -y, so only w = -1 passes; without flipV only w = 1 would.
                const glm::dvec3 bitangent = glm::cross(glm::make_vec3(&normals[v * 3]), glm::make_vec3(t)) * t[3];
                const double writtenVGrowsWithY = s.m_flipV ? 1.0 : -1.0;
                EXPECT_LT(bitangent.y * writtenVGrowsWithY, -0.99) << "vertex " << v;
            } else if (mesh.m_hasTangent && v < values.m_tangents.size()) {
                const glm::vec4 d = values.m_tangents[v];
                const glm::dvec3 want = glm::normalize(glm::dvec3(d));
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(t[c], want[c], 1e-6) << "vertex " << v;
                // -0.5 must have become -1, and 0 must have become 1, the only two values glTF
                // allows.
                EXPECT_EQ(t[3], d.w < 0.0f ? -1.0 : 1.0);
            } else {
                // Reached by meshes without diffuse coordinates and by vertices beyond the end of
                // a short tangent list. Their direction is open, so only the perpendicularity to
                // the written normal and the sign are checked.
                EXPECT_NEAR(std::fabs(glm::dot(glm::make_vec3(t), glm::make_vec3(&normals[v * 3]))), 0.0, 1e-6);
                EXPECT_TRUE(t[3] == 1.0 || t[3] == -1.0);
            }
        }
    }
    // The sets with values, in set order, without gaps: the game's v with flipV, else 1 - v.
    int texCoord = 0;
    for (int set = 0; set < scene::kUvSetCount; ++set) {
        if (!mesh.m_hasUv[set])
            continue;
        // The number in the attribute's name counts only the sets that are present: a mesh with
        // sets 0 and 2 would have TEXCOORD_0 and TEXCOORD_1. A missing one makes at() throw.
        const std::vector<double> uv = ValuesOf(model, p.attributes.at("TEXCOORD_" + std::to_string(texCoord++)));
        ASSERT_EQ(uv.size(), values.m_positions.size() * 2);
        for (std::size_t v = 0; v < values.m_positions.size(); ++v) {
            const glm::vec2 game = values.m_uvs[set][v];
            EXPECT_EQ(uv[v * 2], game.x);
            // Compared exactly: a game v of 0.125 is written as 0.125 with flipV and as 0.875
            // without.
            EXPECT_EQ(uv[v * 2 + 1], s.m_flipV ? game.y : 1.0f - game.y);
        }
    }
}

void CheckSkin(const tinygltf::Model& model, const scene::Scene& s)
{
    ASSERT_EQ(model.skins.size(), 1u);
    const tinygltf::Skin& skin = model.skins[0];
    ASSERT_EQ(skin.joints.size(), s.m_bones.size());
    // One matrix of 16 values per joint, column by column as in glm, in the order of skin.joints,
    // which must be the order of the scene's bones.
    const std::vector<double> ibm = ValuesOf(model, skin.inverseBindMatrices);
    ASSERT_EQ(ibm.size(), 16 * s.m_bones.size());
    for (std::size_t b = 0; b < s.m_bones.size(); ++b) {
        // The joint nodes must spell out translation, rotation and scale even where they change
        // nothing, because the matrix below is built straight from those three arrays.
        const tinygltf::Node& joint = model.nodes.at(static_cast<std::size_t>(skin.joints[b]));
        EXPECT_EQ(joint.name, s.m_bones[b].m_name);
        // Parent as in the skeleton; the bones without one hang under one common root.
        for (std::size_t n = 0; n < model.nodes.size(); ++n) {
            const auto& c = model.nodes[n].children;
            // All nodes are asked, not just the expected parent, so a joint listed under a second
            // node fails as well. For bones without a parent nothing is compared.
            const bool isParent = std::find(c.begin(), c.end(), skin.joints[b]) != c.end();
            const std::int32_t parent = s.m_bones[b].m_parent;
            if (parent >= 0)
                EXPECT_EQ(isParent, n == static_cast<std::size_t>(skin.joints[static_cast<std::size_t>(parent)]));
        }
        // The node's rotation gives the bone's matrix; the inverse bind matrix undoes its global one.
        glm::dmat4 local = glm::translate(glm::dmat4(1.0), glm::make_vec3(joint.translation.data())) *
                           glm::mat4_cast(glm::dquat(joint.rotation[3], joint.rotation[0], joint.rotation[1], joint.rotation[2])) *
                           glm::scale(glm::dmat4(1.0), glm::make_vec3(joint.scale.data()));
        // glTF stores a quaternion as x, y, z, w while the glm constructor takes w first, hence
        // index 3 leading in the product above.
        const glm::dmat4 want = scene::LocalMatrixOf(s.m_bones[b]);
        const glm::dmat4 global = scene::GlobalMatrixOf(s, static_cast<std::int32_t>(b));
        // The tolerance is wider than for the local matrix because inverse bind matrices are
        // stored as 32-bit floats, while the node's values are decimal numbers in the JSON.
        const glm::dmat4 undone = glm::make_mat4(ibm.data() + 16 * b) * global;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                EXPECT_NEAR(local[c][r], want[c][r], 1e-9) << "bone " << b;
                EXPECT_NEAR(undone[c][r], c == r ? 1.0 : 0.0, 1e-5) << "bone " << b;
            }
    }
}

// Per vertex the influences with weight: joints named twice merged, the heaviest eight kept (ties
// to the lower joint), scaled to sum to 1; none: the mesh's node bone.
std::vector<std::map<int, double>> ExpectedWeights(const scene::Mesh& mesh, const scene::Skin& skin)
{
    std::vector<scene::Influences> lists;
    skin.m_make(lists);
    // Works the result out independently of the writer: one map from joint to weight per vertex,
    // where adding to an entry merges a joint that is named twice.
    std::vector<std::map<int, double>> merged(mesh.m_vertexCount);
    for (std::size_t k = 0; k < lists.size(); ++k)
        for (auto [v, w] : lists[k])
            if (w > 0.0f)
                merged[static_cast<std::size_t>(v)][skin.m_bones[k]] += w;
    for (auto& m : merged) {
        std::vector<std::pair<double, int>> order;
        // Sorting by the negated weight puts the heaviest first, and for equal weights the pair's
        // second member puts the lower joint first.
        for (auto [j, w] : m)
            order.push_back({-w, j});
        std::sort(order.begin(), order.end());
        order.resize(std::min<std::size_t>(order.size(), 8));
        double sum = 0;
        // w is still negated here, so subtracting it adds the weight. For vertex 9 of the 12-bone
        // skin the eight kept sum to 2.4, and a weight of 0.45 becomes 0.1875.
        for (auto [w, j] : order)
            sum -= w;
        m.clear();
        for (auto [w, j] : order)
            m[j] = -w / sum;
        // Without influences the loops above do nothing, so the sum of 0 is not used as a divisor.
        if (m.empty())
            m[mesh.m_nodeBone] = 1.0;
    }
    return merged;
}

void CheckWeights(const tinygltf::Model& model, const scene::Scene& s)
{
    for (const scene::Skin& skin : s.m_skins) {
        const scene::Mesh& mesh = s.m_meshes[skin.m_mesh];
        const tinygltf::Node& node = model.nodes.at(skin.m_mesh);
        EXPECT_EQ(node.skin, 0);
        const tinygltf::Primitive& p = model.meshes.at(static_cast<std::size_t>(node.mesh)).primitives.at(0);
        const std::vector<std::map<int, double>> want = ExpectedWeights(mesh, skin);
        std::vector<std::map<int, double>> got(mesh.m_vertexCount);
        // A JOINTS_n and WEIGHTS_n pair holds four influences per vertex, so component i belongs
        // to vertex i / 4. The loop stops at the first number that is absent.
        for (int set = 0; p.attributes.count("JOINTS_" + std::to_string(set)); ++set) {
            const int joints = p.attributes.at("JOINTS_" + std::to_string(set));
            // With 256 bones the highest joint index is 255, which still fits a byte.
            EXPECT_EQ(model.accessors.at(static_cast<std::size_t>(joints)).componentType,
                      s.m_bones.size() <= 256 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
            const std::vector<double> j = ValuesOf(model, joints);
            // ValuesOf does not scale normalised integers, so the comparison below holds only for
            // weights stored as floats.
            const std::vector<double> w = ValuesOf(model, p.attributes.at("WEIGHTS_" + std::to_string(set)));
            // Unused slots must name joint 0, as glTF asks for where the weight is 0.
            for (std::size_t i = 0; i < j.size(); ++i)
                if (w[i] != 0.0)
                    got[i / 4][static_cast<int>(j[i])] += w[i];
                else
                    EXPECT_EQ(j[i], 0.0);
        }
        // The second set is worth its space only if some vertex keeps more than four joints;
        // otherwise it must be absent.
        const bool second = std::any_of(want.begin(), want.end(), [](const auto& m) { return m.size() > 4; });
        EXPECT_EQ(p.attributes.count("JOINTS_1"), second ? 1u : 0u);
        for (std::size_t v = 0; v < want.size(); ++v) {
            double sum = 0.0;
            // Comparing the sizes first makes sure that the file has no joint beyond the expected
            // ones, which the loop over `want` would not notice.
            ASSERT_EQ(got[v].size(), want[v].size()) << "vertex " << v;
            for (auto [j, w] : want[v]) {
                EXPECT_NEAR(got[v][j], w, 1e-6) << "vertex " << v << " joint " << j;
                sum += got[v][j];
            }
            EXPECT_NEAR(sum, 1.0, 1e-6);
        }
    }
}

void CheckMaterials(const tinygltf::Model& model, const scene::Scene& s, const std::set<std::int32_t>& failing)
{
    ASSERT_EQ(model.materials.size(), s.m_materials.size());
    for (std::size_t i = 0; i < s.m_materials.size(); ++i) {
        const scene::Material& want = s.m_materials[i];
        const tinygltf::Material& got = model.materials[i];
        EXPECT_EQ(got.name, want.m_name);
        const auto& pbr = got.pbrMetallicRoughness;
        EXPECT_EQ(pbr.metallicFactor, 0.0);
        if (want.m_hasColours) {
            const glm::vec4 d = want.m_diffuse;
            // Only blue is limited to 1, since it is the one diffuse component that MaterialOf
            // sets above it. The floats are widened to double and compared exactly, so the JSON
            // numbers must keep their full value.
            const std::vector<double> base {d.x, d.y, std::min(d.z, 1.0f), d.w};
            EXPECT_EQ(pbr.baseColorFactor, base);
            // Shininess 30 gives sqrt(2 / 32) = 0.25; a higher shininess gives a smoother surface.
            EXPECT_NEAR(pbr.roughnessFactor, std::sqrt(2.0 / (want.m_specular.w + 2.0)), 1e-6);
            EXPECT_EQ(got.alphaMode, d.w < 1.0f ? "BLEND" : "OPAQUE");
            // (0, 0.25, -1) becomes (0, 0.25, 0): the negative blue is raised to 0 here, while the
            // extras below must still say -1.
            EXPECT_EQ(got.emissiveFactor, (std::vector<double> {0.0, want.m_emissive.y, 0.0}));
        } else {
            EXPECT_EQ(pbr.baseColorFactor, (std::vector<double> {1, 1, 1, 1}));
            EXPECT_EQ(pbr.roughnessFactor, 1.0);
        }
        const tinygltf::Value& extras = got.extras;
        // The extras carry the scene's values unlimited, also for a material without colours,
        // where they are the defaults of scene::Material.
        EXPECT_EQ(extras.Get("hasColours").Get<bool>(), want.m_hasColours);
        EXPECT_EQ(extras.Get("ambient").Get(3).GetNumberAsDouble(), want.m_ambient.w);
        EXPECT_EQ(extras.Get("emissive").Get(2).GetNumberAsDouble(), want.m_emissive.z);
        EXPECT_EQ(extras.Get("transparency").GetNumberAsDouble(), want.m_diffuse.w);
        EXPECT_EQ(extras.Get("shininess").GetNumberAsDouble(), want.m_specular.w);
        // Each channel's texture, unless it could not be decoded.
        auto named = [&](int gltfTexture) {
            if (gltfTexture < 0)
                return std::string("none");
            const auto& t = model.textures.at(static_cast<std::size_t>(gltfTexture));
            EXPECT_EQ(model.images.at(static_cast<std::size_t>(t.source)).mimeType, "image/png");
            return t.name;
        };
        // Takes the first use of the channel. A channel without a texture and one whose texture
        // could not be decoded must look the same in the file.
        auto wanted = [&](scene::Channel channel) {
            for (const scene::TextureUse& u : want.m_textures)
                if (u.m_channel == channel)
                    return failing.count(s.m_textures[u.m_texture].m_id) ? std::string("none")
                                                                         : s.m_textures[u.m_texture].m_name;
            return std::string("none");
        };
        EXPECT_EQ(named(pbr.baseColorTexture.index), wanted(scene::Channel::kDiffuse));
        EXPECT_EQ(named(got.normalTexture.index), wanted(scene::Channel::kNormalMap));
        // The normal map reads the normal-map set when every mesh of the material has one.
        bool normalSet = true;
        for (const scene::Mesh& mesh : s.m_meshes)
            if (mesh.m_material == static_cast<std::int32_t>(i))
                normalSet = normalSet && mesh.m_hasUv[scene::kNormalUv];
        if (got.normalTexture.index >= 0)
            EXPECT_EQ(got.normalTexture.texCoord, normalSet ? 1 : 0);
        if (pbr.baseColorTexture.index >= 0)
            EXPECT_EQ(pbr.baseColorTexture.texCoord, 0);
        // These two channels are kept in the extras, as indices into the file's textures, negative
        // when there is none.
        EXPECT_EQ(named(extras.Get("specularTexture").GetNumberAsInt()), wanted(scene::Channel::kSpecular));
        EXPECT_EQ(named(extras.Get("ambientTexture").GetNumberAsInt()), wanted(scene::Channel::kAmbient));
    }
}

struct Written {
    tinygltf::Model model;
    std::string printed;
};

// Writes the case, validates and reads it; false (with failures added) when any step fails.
bool WriteAndRead(const Case& c, Written& out, unsigned threads = 0)
{
    // Removed with its files when the function returns, which is fine because the model has been
    // read into memory by then.
    const WorkDir dir;
    const fs::path glb = dir.Path() / (c.name + ".glb");
    std::string error;
    Diagnostics diagnostics;
    const bool written =
        gltf::WriteGlb(c.scene, ImagesFailing(c.failing), glb.string(), gltf::GlbOptions {threads}, error, diagnostics);
    out.printed = fixture::TextOf(diagnostics);
    EXPECT_TRUE(written) << error;
    if (!written)
        return false;
    // After a successful write the temporary file beside the target must be gone.
    EXPECT_FALSE(fs::exists(glb.string() + ".tmp"));
    bool clean = false;
    const std::string report = Validate(glb, clean);
    EXPECT_TRUE(clean) << report;
    // Shows that the validator really ran and printed its report, so that a script ending quietly
    // with status 0 does not pass for a clean result.
    EXPECT_NE(report.find("\"infos\""), std::string::npos) << report;
    const bool read = Read(glb, out.model, error);
    EXPECT_TRUE(read) << error;
    return clean && read;
}

class GlbCases : public testing::TestWithParam<Case> {};

TEST_P(GlbCases, ValidatorFindsNothingAndTinyGltfReadsTheScene)
{
    const Case& c = GetParam();
    Written w;
    // Stops here on failure, since the checks below need a model that was read. A failed ASSERT
    // inside one of them ends only that check, and the next ones still run.
    ASSERT_TRUE(WriteAndRead(c, w));
    const tinygltf::Model& model = w.model;
    EXPECT_EQ(model.asset.version, "2.0");
    EXPECT_EQ(model.asset.generator.rfind("tmckit", 0), 0u);
    EXPECT_TRUE(model.extensionsUsed.empty());
    for (std::size_t i = 0; i < c.scene.m_meshes.size(); ++i)
        CheckMesh(model, c.scene, i);
    CheckMaterials(model, c.scene, c.failing);
    EXPECT_EQ(model.skins.size(), c.scene.m_skins.empty() ? 0u : 1u);
    // Only the bone checks are left out for hostile values: a circle of parents and components
    // that are not finite give no matrices to compare with. Meshes and materials are compared for
    // such a case too.
    if (!c.scene.m_skins.empty() && !c.hostile) {
        CheckSkin(model, c.scene);
        CheckWeights(model, c.scene);
    }
    for (std::int32_t id : c.failing)
        EXPECT_NE(w.printed.find("Warning!! Texture tex-0" + std::to_string(id) + " (dds/m/tex-0" + std::to_string(id) +
                                 ".dds) cannot be embedded: BC7 is not decoded; its materials go without it.\n"),
                  std::string::npos)
            << w.printed;
    // Without a failing texture the writer must print nothing, even when it mends values or leaves
    // out triangles.
    if (c.failing.empty())
        EXPECT_EQ(w.printed, "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlbCases, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

std::vector<std::uint8_t> Bytes(const fs::path& path)
{
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened or is read short adds a failure, so two unreadable files do not
    // compare as equal unnoticed.
    EXPECT_TRUE(f && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if (f)
        std::fclose(f);
    return bytes;
}

TEST(GlbWriter, SameBytesWhateverTheThreadsAndReplacesTheFile)
{
    scene::Scene s = Skinned(12);
    const scene::Scene textured = Textured(true);
    // The skinned scene takes over the textured one's material, which its mesh already uses as
    // number 0, so images, weights and tangents are all part of the one file whose bytes are
    // compared.
    s.m_textures = textured.m_textures;
    s.m_materials = textured.m_materials;
    // Eight more meshes of different sizes give the threads work that can finish out of order. Odd
    // ones bring their own tangents, even ones have them computed for the normal map.
    for (int i = 1; i < 9; ++i)
        s.m_meshes.push_back(MeshOf("body_00_0" + std::to_string(i), Grid(3 + i, 4, 0.1f * i), kTwoSets, i % 2, 0));
    const WorkDir dir;
    // The second name is taken by a file that the first write replaces.
    const fs::path one = dir.Path() / "one.glb", many = dir.Path() / "many.glb";
    // one.glb holds other bytes beforehand, so its equality with many.glb below also shows that
    // the old content was replaced as a whole.
    std::FILE* old = std::fopen(one.c_str(), "wb");
    ASSERT_TRUE(old);
    std::fputs("an older file", old);
    std::fclose(old);
    std::string error;
    ASSERT_TRUE(gltf::WriteGlb(s, ImagesFailing({}), one.string(), gltf::GlbOptions {1}, error, g_unread)) << error;
    ASSERT_TRUE(gltf::WriteGlb(s, ImagesFailing({}), many.string(), gltf::GlbOptions {8}, error, g_unread)) << error;
    EXPECT_EQ(Bytes(one), Bytes(many));
    // Just the two targets may be in the folder, which rules out a temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST(GlbWriter, FailureLeavesNoFileAndUtf8NamesAreWritten)
{
    const WorkDir dir;
    std::string error;
    const fs::path missing = dir.Path() / "no such folder" / "m.glb";
    EXPECT_FALSE(gltf::WriteGlb(Textured(true), ImagesFailing({}), missing.string(), {}, error, g_unread));
    // The message must carry both the path and the system's own reason, so the writer has to keep
    // the error of the failed open until it builds the text.
    EXPECT_NE(error.find("cannot write " + missing.string() + ": No such file or directory"), std::string::npos) << error;
    // A folder in the target's place is refused before anything is written; nothing is left.
    const fs::path taken = dir.Path() / "taken.glb";
    // Makes taken.glb a folder that is not empty, so it cannot give way to a file without losing
    // its content.
    fs::create_directories(taken / "inside");
    error.clear();
    EXPECT_FALSE(gltf::WriteGlb(Textured(true), ImagesFailing({}), taken.string(), {}, error, g_unread));
    EXPECT_NE(error.find("cannot write " + taken.string() + ": it is a folder"), std::string::npos) << error;
    // The one entry is taken.glb itself: neither failed write left a file, and the first did not
    // create the folder it was missing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    // A name outside ASCII, given as UTF-8 bytes, which must reach the file system unchanged for
    // the existence check to find it.
    const fs::path named = dir.Path() / "\xe6\xa8\xa1\xe5\x9e\x8b.glb";
    EXPECT_TRUE(gltf::WriteGlb(Textured(true), ImagesFailing({}), named.string(), {}, error, g_unread)) << error;
    EXPECT_TRUE(fs::exists(named));
}

} // namespace
