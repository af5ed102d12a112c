// tmc2fbx end to end: the cases of e2e_cases.h are converted by `tmckit tmc2fbx`; Assimp (in
// process), Blender and three.js (one run each for the whole batch) read the FBX files back, and
// what they read is compared with the scene expected from the fixture's own description.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "assimp_lookup.h"
#include "e2e_cases.h"

using namespace fixture;
using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Absolute tolerance for coordinates, matrix entries, colours and factors; the bone weights below
// use a looser 1e-3.
constexpr double kTol = 1e-4;

// The EXPECT form keeps going after a miss, so one bad vector reports each component that is off,
// not just the first.
void ExpectNear3(const aiVector3D& got, const std::array<double, 3>& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want[0], kTol) << what;
    EXPECT_NEAR(got.y, want[1], kTol) << what;
    EXPECT_NEAR(got.z, want[2], kTol) << what;
}

// Assimp: points, triangles, normals, tangents, UV sets by name, bones with their parents and bind
// matrices, per-bone weights, material colours and texture paths.
void CheckWithAssimp(const Case& c, const std::string& fbx, const interop::Expected& e)
{
    // The importer owns the scene and frees it when it is destroyed, so it has to outlive every
    // mesh, node and material pointer taken below.
    Assimp::Importer importer;
    // Flags of 0 ask for no post-processing: nothing is triangulated, joined or flipped, so the
    // checks below see the faces and UVs as the file gives them.
    const aiScene* scene = importer.ReadFile(fbx, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    // Names go into a set, so several Assimp meshes that share a name count once against the
    // expected meshes.
    std::set<std::string> names;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        names.insert(scene->mMeshes[i]->mName.C_Str());
    EXPECT_EQ(names.size(), e.m_meshes.size());
    for (const interop::ExpectedMesh& em : e.m_meshes) {
        SCOPED_TRACE(em.m_name);
        const aiMesh* mesh = MeshNamed(scene, em.m_name);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->mNumFaces, em.m_triangles.size());
        // Maps each Assimp vertex back to the expected point it came from, because a point shared
        // by several triangles can be read back as several vertices. The face loop fills it and
        // the weight check needs it; -1 marks a vertex that no face uses.
        std::vector<int> cornerToPoint(mesh->mNumVertices, -1);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            for (unsigned k = 0; k < 3; ++k) {
                unsigned corner = mesh->mFaces[f].mIndices[k];
                // Faces are paired by position, so triangle order and the order of corners within
                // a triangle must both match the expected list. The vertex index itself is free to
                // differ; only the values found there are compared.
                int cp = em.m_triangles[f][k];
                cornerToPoint[corner] = cp;
                ExpectNear3(mesh->mVertices[corner], em.m_points[cp], "point " + std::to_string(cp));
                ASSERT_TRUE(mesh->HasNormals());
                ExpectNear3(mesh->mNormals[corner], em.m_normals[cp], "normal " + std::to_string(cp));
                // Sets are matched by name, not by channel number. An unnamed set is looked up as
                // an empty string, and a name the expected mesh lacks ends this check before the
                // iterator is used.
                for (unsigned ch = 0; ch < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(ch); ++ch) {
                    std::string set = mesh->GetTextureCoordsName(ch) ? mesh->GetTextureCoordsName(ch)->C_Str() : "";
                    auto want = em.m_uvSets.find(set);
                    ASSERT_NE(want, em.m_uvSets.end()) << set;
                    EXPECT_NEAR(mesh->mTextureCoords[ch][corner].x, want->second[cp][0], kTol) << set << " " << cp;
                    EXPECT_NEAR(mesh->mTextureCoords[ch][corner].y, want->second[cp][1], kTol) << set << " " << cp;
                }
            }
        }
        // The loop above only proves that the sets present are expected ones; this count catches
        // one that is missing.
        unsigned sets = 0;
        while (sets < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(sets))
            ++sets;
        EXPECT_EQ(sets, em.m_uvSets.size());

        // Weights are keyed by bone and then by point, so the copies of a shared point collapse
        // into one entry: a point split into three vertices gives three writes to the same key and
        // counts once in the size check.
        std::map<std::string, std::map<int, double>> weights;
        for (unsigned b = 0; b < mesh->mNumBones; ++b)
            for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w)
                weights[mesh->mBones[b]->mName.C_Str()][cornerToPoint[mesh->mBones[b]->mWeights[w].mVertexId]] =
                    mesh->mBones[b]->mWeights[w].mWeight;
        ASSERT_EQ(weights.size(), em.m_weights.size());
        // Indexing the map with an absent bone or point inserts an empty list or a 0 weight
        // instead of failing there. The size check and the comparison with the expected weight
        // turn that into a failure.
        for (const auto& [bone, list] : em.m_weights) {
            ASSERT_EQ(weights[bone].size(), list.size()) << bone;
            for (const auto& [cp, w] : list)
                EXPECT_NEAR(weights[bone][cp], w, 1e-3) << bone << " " << cp;
        }
        aiString material;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, material);
        EXPECT_EQ(std::string(material.C_Str()), em.m_material);
    }
    for (const interop::ExpectedBone& b : e.m_bones) {
        SCOPED_TRACE(b.m_name);
        const aiNode* node = NodeNamed(scene->mRootNode, b.m_name);
        ASSERT_NE(node, nullptr);
        // A bone without a parent in the expected scene must hang directly from the node Assimp
        // names "RootNode".
        EXPECT_EQ(std::string(node->mParent->mName.C_Str()), b.m_parent.empty() ? "RootNode" : b.m_parent);
        // Node transforms are local, so the global matrix is built by walking up to the root and
        // multiplying each parent on the left; the other order would give a different matrix.
        aiMatrix4x4 global = node->mTransformation;
        for (const aiNode* p = node->mParent; p; p = p->mParent)
            global = p->mTransformation * global;
        // Assimp's matrix is indexed by row then column, while m_bind is stored column by column:
        // the y translation is global[1][3] on one side and m_bind[3 * 4 + 1], element 13, on the
        // other.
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
        // The AI_MATKEY macros expand to key, type and index, which is why the lambda takes three
        // arguments for them. Its ASSERT leaves only the lambda, so the remaining colours are
        // still checked.
        auto colour = [&](const char* key, unsigned type, unsigned index, const std::array<double, 3>& want) {
            aiColor3D got;
            ASSERT_EQ(mat->Get(key, type, index, got), aiReturn_SUCCESS) << key;
            ExpectNear3(aiVector3D(got.r, got.g, got.b), want, key);
        };
        colour(AI_MATKEY_COLOR_DIFFUSE, m.m_diffuse);
        colour(AI_MATKEY_COLOR_AMBIENT, m.m_ambient);
        colour(AI_MATKEY_COLOR_SPECULAR, m.m_specular);
        colour(AI_MATKEY_COLOR_EMISSIVE, m.m_emissive);
        // Get leaves its output alone when the property is absent, so starting at -1 keeps a
        // missing transparency factor from passing as an opaque 0.
        float shininess = 0, transparency = -1;
        mat->Get(AI_MATKEY_SHININESS, shininess);
        mat->Get(AI_MATKEY_TRANSPARENCYFACTOR, transparency);
        EXPECT_NEAR(shininess, m.m_shininess, kTol);
        EXPECT_NEAR(transparency, m.m_transparency, kTol);
        const std::map<std::string, aiTextureType> channels = {{"DiffuseColor", aiTextureType_DIFFUSE},
                                                               {"NormalMap", aiTextureType_NORMALS},
                                                               {"SpecularColor", aiTextureType_SPECULAR},
                                                               {"AmbientColor", aiTextureType_AMBIENT}};
        // All four channels are visited, including those without an expected texture, so a texture
        // attached to the wrong channel fails the count of 0.
        for (const auto& [channel, type] : channels) {
            auto want = m.m_textures.find(channel);
            ASSERT_EQ(mat->GetTextureCount(type), want == m.m_textures.end() ? 0u : 1u) << channel;
            if (want == m.m_textures.end())
                continue;
            aiString path;
            mat->GetTexture(type, 0, &path);
            // Assimp gives the name relative to the FBX's folder where it can: the texture file.
            fs::path got(path.C_Str());
            // A relative name is resolved against the case's folder, not the working directory.
            // Existence is asserted first because equivalent can throw for a missing path; it then
            // compares the files themselves, so different spellings of one path agree.
            fs::path file = got.is_absolute() ? got : fs::path(c.folder) / got;
            ASSERT_TRUE(fs::exists(file)) << path.C_Str();
            EXPECT_TRUE(fs::equivalent(file, want->second)) << path.C_Str();
            // With relative paths requested, the spelling matters too: the stored text must be
            // exactly the path from the case's folder to the texture.
            if (c.relativeTexturePath)
                EXPECT_EQ(got.string(), fs::path(want->second).lexically_relative(c.folder).string());
        }
    }
}

} // namespace

TEST(ExportEndToEnd, DecodingTablesFamiliesGameTypesByteOrdersStripsAndLists)
{
    std::string root = ScratchDir("e2e");
    std::vector<Case> cases = DecodingCases();
    // Taken by reference because Convert records the folder in the case, and ExpectedScene and the
    // readings after the loop depend on it.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Converted out = Convert(c, root, "tmc2fbx", "fbx");
        // A failed conversion ends the whole test here, so the batch readers never start on an
        // incomplete set of files.
        ASSERT_TRUE(out.result.output.ends_with("\nSuccess!!\n\n")) << out.result.output;
        EXPECT_EQ(out.result.output.find("WARNING!! Unknown"), std::string::npos) << out.result.output;
        ASSERT_TRUE(fs::exists(out.file));
        CheckWithAssimp(c, out.file, ExpectedScene(c));
        // Texture names are stored as the folder was named: absolute here unless relative paths
        // were asked for (the FBX keeps names as plain text).
        Bytes fbx = ReadFile(out.file);
        // The folder already ends in a slash, so the name is appended directly. The FBX is
        // searched as raw bytes since it need not be text.
        std::string absolute = c.folder + "dds/m/";
        bool hasAbsolute = std::search(fbx.begin(), fbx.end(), absolute.begin(), absolute.end()) != fbx.end();
        EXPECT_EQ(hasAbsolute, !c.relativeTexturePath);
        // Comparing for equality works both ways: the named case must print the warning and every
        // other case must not.
        bool outOfRange = c.name == "relative-paths-and-skipped-meshes";
        EXPECT_EQ(out.result.output.find("Warning! texId is too big, texId = 9, textArrSize = 3\n") != std::string::npos,
                  outOfRange);
    }
    // Convert leaves the working directory changed, so it is set back to the root before the batch
    // runs.
    fs::current_path(root);
    CheckReadings(Reader::kThree, cases, root, "fbx");
    CheckReadings(Reader::kBlender, cases, root, "fbx");
}

TEST(ExportEndToEnd, ZeroPackedNormalStaysZero)
{
    std::string root = ScratchDir("e2e-zero");
    Types t;
    // Only the normal's type code departs from the defaults, so the other elements are stored as
    // in the plain character.
    t.normal = 0x2A2190;
    Case c;
    c.name = "zero-normal";
    c.character = Character(t, false, 5, false, true);
    // Every vertex of every subset gets the zero normal, so the check below can treat all the
    // vertices it reads alike.
    for (ObjectMesh& o : c.character.objects)
        for (SubsetMesh& s : o.subsets)
            for (VertexValues& v : s.vertices)
                v.normal = {0, 0, 0};
    Converted out = Convert(c, root, "tmc2fbx", "fbx");
    ASSERT_TRUE(out.result.output.ends_with("\nSuccess!!\n\n")) << out.result.output;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(out.file, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    // Without this, a scene with no meshes would pass because the loop would have nothing to
    // check.
    ASSERT_GT(scene->mNumMeshes, 0u);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        ASSERT_TRUE(mesh->HasNormals());
        // Normalising a zero vector divides 0 by 0 and gives NaN, which EXPECT_NEAR rejects, so
        // this also fails if a step on the way rescales the normals without guarding against zero
        // length.
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            ExpectNear3(mesh->mNormals[v], {0, 0, 0}, "normal");
    }
}

TEST(ExportEndToEnd, MeshesArePlacedByStoredIndexAndSkinnedByPosition)
{
    std::string root = ScratchDir("e2e-index");
    Case c;
    c.name = "swapped-indices";
    c.character = Character(Types(), false, 2, false, true);
    // "body" (position 0, on bone 1) says it is object 1; "prop" (position 1, on no node) says 0.
    c.character.objects[1].node = 2;
    // With this palette a vertex's bone index 0 means bone 1 and index 3 means bone 0, so reading
    // the indices as bone numbers would put weights on the wrong bones.
    c.character.objects[1].palette = {1, 2, 3, 0};
    // The stored indices are the reverse of the array positions, so code that uses one where the
    // other belongs picks the other object. With equal values the two lookups could not be told
    // apart.
    c.character.objects[0].index = 1;
    c.character.objects[1].index = 0;
    Converted out = Convert(c, root, "tmc2fbx", "fbx");
    ASSERT_TRUE(out.result.output.ends_with("\nSuccess!!\n\n")) << out.result.output;
    CheckWithAssimp(c, out.file, ExpectedScene(c));
}
