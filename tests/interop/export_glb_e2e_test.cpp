// tmc2glb end to end: the cases of e2e_cases.h are converted by `tmckit tmc2glb`; the Khronos glTF
// validator checks every GLB; Assimp (in process), Blender and three.js (one run each for the whole
// batch) read them back, and what they read is compared with the scene the FBX test expects, in
// glTF's terms: texture coordinate sets by order (glTF has no set names), V as each reader turns
// glTF's top-left origin into its own, metallic-roughness materials, images embedded as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include "assimp_lookup.h"
#include "e2e_cases.h"

using namespace fixture;
using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr double kTol = 1e-4;

// The converter's texture coordinate sets in the order the GLB numbers them (TEXCOORD_n).
const char* const kUvSetOrder[] = {"DiffuseUV", "NomalUV", "DiffuseUV2", "NomalUV2"};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The Khronos validator (tests/gltf/validate.mjs): no error and no warning.
void Validate(const std::string& glb)
{
    if (std::string(TMCKIT_NODE).empty())
        GTEST_SKIP() << "Node.js is not installed (scripts/setup.sh installs it)";
    const std::string report = glb + ".validation.json";
    std::string command = std::string(TMCKIT_NODE) + " " TMCKIT_GLTF_TESTS_DIR "/validate.mjs '" + glb + "' > '" +
                          report + "' 2>&1";
    int status = std::system(command.c_str());
    std::string text = ReadText(report);
    EXPECT_EQ(status, 0) << text;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << text;
    EXPECT_EQ(j.value("errors", -1), 0) << text;
    EXPECT_EQ(j.value("warnings", -1), 0) << text;
}

// Width and height from a DDS file's header.
std::array<std::uint32_t, 2> DdsSize(const std::string& path)
{
    Bytes b = ReadFile(path);
    auto le = [&](std::size_t at) { return std::uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24; };
    return b.size() >= 20 ? std::array<std::uint32_t, 2> {le(16), le(12)} : std::array<std::uint32_t, 2> {};
}

// Width and height from the header (IHDR) of a PNG that Assimp keeps compressed.
std::array<std::uint32_t, 2> PngSize(const aiTexture* t)
{
    const auto* b = reinterpret_cast<const unsigned char*>(t->pcData);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (t->mHeight != 0 || t->mWidth < 24 || !std::equal(kSignature, kSignature + 8, b))
        return {};
    auto be = [&](std::size_t at) { return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
    return {be(16), be(20)};
}

void ExpectNear3(const aiVector3D& got, const std::array<double, 3>& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want[0], kTol) << what;
    EXPECT_NEAR(got.y, want[1], kTol) << what;
    EXPECT_NEAR(got.z, want[2], kTol) << what;
}

// Assimp keeps the GLB's vertices and indices as they are and turns glTF's V into its own
// bottom-left origin, so its points, triangles, normals and UVs compare with the expected ones
// directly; the skin's offset matrices are the inverse bind matrices.
void CheckWithAssimp(const std::string& glb, const interop::Expected& e)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(glb, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::set<std::string> names;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        names.insert(scene->mMeshes[i]->mName.C_Str());
    EXPECT_EQ(names.size(), e.m_meshes.size());
    for (const interop::ExpectedMesh& em : e.m_meshes) {
        SCOPED_TRACE(em.m_name);
        const aiMesh* mesh = MeshNamed(scene, em.m_name);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->mNumVertices, em.m_points.size());
        ASSERT_TRUE(mesh->HasNormals());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            ExpectNear3(mesh->mVertices[v], em.m_points[v], "point " + std::to_string(v));
            ExpectNear3(mesh->mNormals[v], em.m_normals[v], "normal " + std::to_string(v));
        }
        ASSERT_EQ(mesh->mNumFaces, em.m_triangles.size());
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            for (unsigned k = 0; k < 3; ++k)
                EXPECT_EQ(int(mesh->mFaces[f].mIndices[k]), em.m_triangles[f][k]) << "triangle " << f;
        }
        unsigned channel = 0;
        for (const char* set : kUvSetOrder) {
            auto want = em.m_uvSets.find(set);
            if (want == em.m_uvSets.end())
                continue;
            ASSERT_TRUE(mesh->HasTextureCoords(channel)) << set;
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                EXPECT_NEAR(mesh->mTextureCoords[channel][v].x, want->second[v][0], kTol) << set << " " << v;
                EXPECT_NEAR(mesh->mTextureCoords[channel][v].y, want->second[v][1], kTol) << set << " " << v;
            }
            ++channel;
        }
        EXPECT_FALSE(mesh->HasTextureCoords(channel)) << "more texture coordinate sets than " << channel;

        std::map<std::string, std::map<int, double>> weights;
        for (unsigned b = 0; b < mesh->mNumBones; ++b)
            for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w)
                if (mesh->mBones[b]->mWeights[w].mWeight != 0)
                    weights[mesh->mBones[b]->mName.C_Str()][int(mesh->mBones[b]->mWeights[w].mVertexId)] =
                        mesh->mBones[b]->mWeights[w].mWeight;
        ASSERT_EQ(weights.size(), em.m_weights.size());
        for (const auto& [bone, list] : em.m_weights) {
            ASSERT_EQ(weights[bone].size(), list.size()) << bone;
            for (const auto& [v, w] : list)
                EXPECT_NEAR(weights[bone][v], w, 1e-3) << bone << " " << v;
        }
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const interop::ExpectedBone* want = nullptr;
            for (const interop::ExpectedBone& eb : e.m_bones)
                if (eb.m_name == mesh->mBones[b]->mName.C_Str())
                    want = &eb;
            ASSERT_NE(want, nullptr) << mesh->mBones[b]->mName.C_Str();
            aiMatrix4x4 bind = mesh->mBones[b]->mOffsetMatrix;
            bind.Inverse();
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row)
                    EXPECT_NEAR(bind[row][col], want->m_bind[col * 4 + row], kTol) << want->m_name << " " << row << "," << col;
        }
        aiString material;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
        EXPECT_EQ(std::string(material.C_Str()), em.m_material);
    }
    std::set<std::string> boneNames;
    for (const interop::ExpectedBone& b : e.m_bones)
        boneNames.insert(b.m_name);
    for (const interop::ExpectedBone& b : e.m_bones) {
        SCOPED_TRACE(b.m_name);
        const aiNode* node = NodeNamed(scene->mRootNode, b.m_name);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->mParent, nullptr);
        if (b.m_parent.empty())
            EXPECT_FALSE(boneNames.count(node->mParent->mName.C_Str())) << node->mParent->mName.C_Str();
        else
            EXPECT_EQ(std::string(node->mParent->mName.C_Str()), b.m_parent);
        aiMatrix4x4 global = node->mTransformation;
        for (const aiNode* p = node->mParent; p; p = p->mParent)
            global = p->mTransformation * global;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR(global[row][col], b.m_bind[col * 4 + row], kTol) << row << "," << col;
    }
    std::map<std::string, const aiMaterial*> materials;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        materials[name.C_Str()] = scene->mMaterials[i];
    }
    for (const interop::ExpectedMaterial& m : e.m_materials) {
        SCOPED_TRACE(m.m_name);
        ASSERT_TRUE(materials.count(m.m_name));
        const aiMaterial* mat = materials[m.m_name];
        aiColor4D base;
        ASSERT_EQ(mat->Get(AI_MATKEY_BASE_COLOR, base), aiReturn_SUCCESS);
        ExpectNear3(aiVector3D(base.r, base.g, base.b), m.m_diffuse, "base colour");
        EXPECT_NEAR(base.a, 1.0 - m.m_transparency, kTol) << "alpha";
        aiColor3D emissive;
        ASSERT_EQ(mat->Get(AI_MATKEY_COLOR_EMISSIVE, emissive), aiReturn_SUCCESS);
        ExpectNear3(aiVector3D(emissive.r, emissive.g, emissive.b), m.m_emissive, "emissive");
        float metallic = -1, roughness = -1;
        mat->Get(AI_MATKEY_METALLIC_FACTOR, metallic);
        mat->Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness);
        EXPECT_NEAR(metallic, 0.0, kTol);
        EXPECT_NEAR(roughness, std::sqrt(2.0 / (std::max(m.m_shininess, 0.0) + 2.0)), kTol);
        // The diffuse texture is the base colour, the normal map the normal texture, each an
        // embedded PNG of the DDS file's size; the specular and ambient textures live in extras.
        const std::map<std::string, aiTextureType> channels = {{"DiffuseColor", aiTextureType_BASE_COLOR},
                                                               {"NormalMap", aiTextureType_NORMALS}};
        for (const auto& [channel, type] : channels) {
            auto want = m.m_textures.find(channel);
            ASSERT_EQ(mat->GetTextureCount(type), want == m.m_textures.end() ? 0u : 1u) << channel;
            if (want == m.m_textures.end())
                continue;
            aiString path;
            mat->GetTexture(type, 0, &path);
            const aiTexture* texture = scene->GetEmbeddedTexture(path.C_Str());
            ASSERT_NE(texture, nullptr) << channel << " " << path.C_Str();
            EXPECT_EQ(PngSize(texture), DdsSize(want->second)) << channel;
        }
    }
}

} // namespace

TEST(GlbEndToEnd, ValidatedAndReadAsTheFbxScene)
{
    std::string root = ScratchDir("e2e-glb");
    std::vector<Case> cases = DecodingCases();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted out = Convert(c, root, "tmc2glb", "glb");
        ASSERT_TRUE(out.result.output.ends_with("\nSuccess!!\n\n")) << out.result.output;
        EXPECT_EQ(out.result.output.find("WARNING!! Unknown"), std::string::npos) << out.result.output;
        ASSERT_TRUE(fs::exists(out.file));
        Validate(out.file);
        CheckWithAssimp(out.file, ExpectedScene(c));
    }
    fs::current_path(root);
    CheckReadings(Reader::kThree, cases, root, "glb");
    CheckReadings(Reader::kBlender, cases, root, "glb");
}
