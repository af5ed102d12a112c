// Assimp reads the interop scene back: every number it reports equals what was built, and its logger
// reports no warning or error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "assimp_lookup.h"
#include "interop_scene.h"

namespace {

// An absolute difference, as EXPECT_NEAR takes it. Assimp stores floats by default while the
// expected values are doubles, so exact equality would fail for a value such as 0.1.
constexpr double kTol = 1e-5;

// Appends each message the logger passes on to a vector it does not own. That vector must outlive
// the stream, which holds here because Load never frees it and removes the logger itself.
class CaptureStream : public Assimp::LogStream {
public:
    explicit CaptureStream(std::vector<std::string>& lines) : m_lines(lines) {}
    void write(const char* message) override { m_lines.emplace_back(message); }

private:
    std::vector<std::string>& m_lines;
};

// What one import leaves for the tests of a process. The importer owns the scene, so m_scene is
// valid only while m_importer lives and reads nothing else; one struct ties the two lifetimes
// together.
struct Loaded {
    Assimp::Importer m_importer;
    const aiScene* m_scene = nullptr;
    std::vector<std::string> m_messages; // warnings and errors
    interop::Expected m_expected;
    std::string m_dir;
};

// Builds, exports and imports the scene on the first call, and returns the same object on later
// calls. It is never deleted, so references and pointers into it hold until the process ends. If
// the export fails m_scene stays null, which is why each test asserts on it first.
Loaded& Load()
{
    static Loaded* loaded = [] {
        auto* l = new Loaded();
        // ctest runs each test in its own process, perhaps at once: one folder per process.
        l->m_dir = (std::filesystem::temp_directory_path() / ("tmckit_interop_assimp_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(l->m_dir);
        std::string path = l->m_dir + "/scene.fbx";
        FbxManager* manager = FbxManager::Create();
        // Must come before Initialize, which fetches these settings from the manager.
        manager->SetIOSettings(FbxIOSettings::Create(manager, IOSROOT));
        FbxScene* scene = FbxScene::Create(manager, "My Scene");
        l->m_expected = interop::BuildInteropScene(scene);
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        // The -1 leaves the choice of file format to the SDK, and the && skips the export when
        // Initialize fails.
        bool ok = exporter->Initialize(path.c_str(), -1, manager->GetIOSettings()) && exporter->Export(scene);
        // Frees the settings, scene and exporter along with the manager, so the outcome has to be
        // kept in ok beforehand.
        manager->Destroy();
        if (!ok)
            return l;

        // The 0 asks for no default streams, so messages go only to the stream attached next.
        Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
        // Attached before ReadFile, or the messages of the import would be lost. The logger owns
        // the stream from here and deletes it in kill. The mask keeps out info and debug messages,
        // which ReadsWithoutWarnings would otherwise report as failures.
        Assimp::DefaultLogger::get()->attachStream(new CaptureStream(l->m_messages),
                                                   Assimp::Logger::Warn | Assimp::Logger::Err);
        // Validation is the only step requested. Without triangulation or joining of vertices,
        // faces and corners arrive as the importer made them.
        l->m_scene = l->m_importer.ReadFile(path, aiProcess_ValidateDataStructure);
        if (!l->m_scene)
            l->m_messages.push_back(std::string("ReadFile failed: ") + l->m_importer.GetErrorString());
        Assimp::DefaultLogger::kill();
        // The imported scene is in memory by now and no longer needs the file.
        std::filesystem::remove_all(l->m_dir);
        return l;
    }();
    return *loaded;
}

// Column-major 16 values of an Assimp (row-major) matrix.
std::array<double, 16> Columns(const aiMatrix4x4& m)
{
    std::array<double, 16> out{};
    // aiMatrix4x4 is indexed by row, then column, so row r of column c goes to c * 4 + r: the x
    // translation m[0][3] lands in out[12].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[static_cast<std::size_t>(c * 4 + r)] = m[static_cast<unsigned>(r)][static_cast<unsigned>(c)];
    return out;
}

// Goes on after a mismatch, so one call can report several elements. Element i is in column i / 4
// and row i % 4; 13 is the y translation.
void ExpectMatrixNear(const std::array<double, 16>& got, const std::array<double, 16>& want, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], kTol) << what << " element " << i;
}

} // namespace

TEST(AssimpInterop, ReadsWithoutWarnings)
{
    Loaded& l = Load();
    ASSERT_NE(l.m_scene, nullptr);
    // Each captured message becomes a failure of its own, so one run shows them all.
    for (const std::string& m : l.m_messages)
        ADD_FAILURE() << "Assimp: " << m;
}

// Expected values are kept per control point, Assimp's per vertex. Corner k of face f links them:
// mIndices[k] is its vertex and m_triangles[f][k] its control point. This relies on the import
// keeping the order of the triangles and of their corners.
TEST(AssimpInterop, MeshesPointsTrianglesAndUvSets)
{
    Loaded& l = Load();
    ASSERT_NE(l.m_scene, nullptr);
    EXPECT_EQ(l.m_scene->mNumMeshes, l.m_expected.m_meshes.size());
    for (const interop::ExpectedMesh& em : l.m_expected.m_meshes) {
        SCOPED_TRACE(em.m_name);
        const aiMesh* mesh = MeshNamed(l.m_scene, em.m_name);
        ASSERT_NE(mesh, nullptr);
        // Must stop on a mismatch, because f indexes both lists below.
        ASSERT_EQ(mesh->mNumFaces, em.m_triangles.size());
        ASSERT_TRUE(mesh->HasNormals());
        ASSERT_TRUE(mesh->HasTangentsAndBitangents());
        // Assimp gives every polygon corner its own vertex; map each back to its control point.
        std::map<std::string, unsigned> uvChannel;
        // Sets are matched by name, so the channel numbers are free to differ. The loop ends at
        // the first channel without coordinates.
        for (unsigned ch = 0; ch < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(ch); ++ch)
            uvChannel[mesh->HasTextureCoordsName(ch) ? mesh->GetTextureCoordsName(ch)->C_Str() : ""] = ch;
        for (auto& [set, values] : em.m_uvSets)
            EXPECT_TRUE(uvChannel.count(set)) << "UV set " << set;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            for (unsigned k = 0; k < 3; ++k) {
                unsigned v = mesh->mFaces[f].mIndices[k];
                auto cp = static_cast<std::size_t>(em.m_triangles[f][k]);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(mesh->mVertices[v][static_cast<unsigned>(c)], em.m_points[cp][static_cast<std::size_t>(c)], kTol);
                    EXPECT_NEAR(mesh->mNormals[v][static_cast<unsigned>(c)], em.m_normals[cp][static_cast<std::size_t>(c)], kTol);
                    EXPECT_NEAR(mesh->mTangents[v][static_cast<unsigned>(c)], em.m_tangents[cp][static_cast<std::size_t>(c)], kTol);
                }
                for (auto& [set, values] : em.m_uvSets) {
                    // Already reported above. Without the skip, uvChannel[set] would insert
                    // channel 0 and compare the wrong coordinates.
                    if (!uvChannel.count(set))
                        continue;
                    const aiVector3D& uv = mesh->mTextureCoords[uvChannel[set]][v];
                    EXPECT_NEAR(uv.x, values[cp][0], kTol) << set;
                    EXPECT_NEAR(uv.y, values[cp][1], kTol) << set;
                }
            }
        }
    }
}

// Checks the bones first as nodes, by parent and global transform, then as mesh bones, by bind
// matrix and weights. The first loop also fills the name table that the second one needs.
TEST(AssimpInterop, BonesParentsBindMatricesAndWeights)
{
    Loaded& l = Load();
    ASSERT_NE(l.m_scene, nullptr);
    std::map<std::string, const interop::ExpectedBone*> bones;
    for (const interop::ExpectedBone& b : l.m_expected.m_bones) {
        bones[b.m_name] = &b;
        SCOPED_TRACE(b.m_name);
        const aiNode* node = NodeNamed(l.m_scene->mRootNode, b.m_name);
        ASSERT_NE(node, nullptr);
        // An empty parent name means that the bone hangs directly under Assimp's root node.
        if (b.m_parent.empty())
            EXPECT_EQ(node->mParent, l.m_scene->mRootNode);
        else
            EXPECT_EQ(std::string(node->mParent->mName.C_Str()), b.m_parent);
        // Each parent is multiplied on the left, up to and including the root, which gives the
        // transform from the node's space to the scene.
        aiMatrix4x4 global = node->mTransformation;
        for (const aiNode* p = node->mParent; p; p = p->mParent)
            global = p->mTransformation * global;
        ExpectMatrixNear(Columns(global), b.m_bind, "node global transform");
    }
    for (const interop::ExpectedMesh& em : l.m_expected.m_meshes) {
        SCOPED_TRACE(em.m_name);
        const aiMesh* mesh = MeshNamed(l.m_scene, em.m_name);
        ASSERT_NE(mesh, nullptr);
        // Weights name vertices, so this table leads from a vertex back to its control point. A
        // vertex that no face uses keeps -1, and a weight on it would fail the checks below.
        std::vector<int> cornerToPoint(mesh->mNumVertices, -1);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned k = 0; k < 3; ++k)
                cornerToPoint[mesh->mFaces[f].mIndices[k]] = em.m_triangles[f][k];
        std::set<std::string> seen;
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            std::string name = bone->mName.C_Str();
            SCOPED_TRACE(name);
            seen.insert(name);
            ASSERT_TRUE(bones.count(name));
            // The offset matrix leads from mesh space to bone space, so its inverse is what the
            // bind matrix is compared with. The copy is needed because Inverse changes the matrix
            // it is called on.
            ExpectMatrixNear(Columns(aiMatrix4x4(bone->mOffsetMatrix).Inverse()), bones[name]->m_bind, "bind matrix");
            std::map<int, double> weights;
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                int cp = cornerToPoint[bone->mWeights[w].mVertexId];
                // Corners that share a control point repeat its weight: the first is stored and
                // the later ones must agree with it.
                auto [it, inserted] = weights.emplace(cp, bone->mWeights[w].mWeight);
                if (!inserted)
                    EXPECT_NEAR(it->second, bone->mWeights[w].mWeight, kTol) << "control point " << cp;
            }
            auto want = em.m_weights.find(name);
            ASSERT_NE(want, em.m_weights.end());
            // With equal sizes and each expected point found below, no unexpected point can be
            // left over.
            ASSERT_EQ(weights.size(), want->second.size());
            for (auto& [cp, w] : want->second) {
                ASSERT_TRUE(weights.count(cp)) << "control point " << cp;
                EXPECT_NEAR(weights[cp], w, kTol) << "control point " << cp;
            }
        }
        // The loop sees only bones that Assimp reports, so this catches an expected one that is
        // absent.
        EXPECT_EQ(seen.size(), em.m_weights.size());
    }
}

TEST(AssimpInterop, MaterialColoursAndTextures)
{
    Loaded& l = Load();
    ASSERT_NE(l.m_scene, nullptr);
    std::map<std::string, const aiMaterial*> materials;
    for (unsigned i = 0; i < l.m_scene->mNumMaterials; ++i) {
        aiString name;
        l.m_scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        materials[name.C_Str()] = l.m_scene->mMaterials[i];
    }
    for (const interop::ExpectedMesh& em : l.m_expected.m_meshes) {
        const aiMesh* mesh = MeshNamed(l.m_scene, em.m_name);
        ASSERT_NE(mesh, nullptr);
        aiString name;
        l.m_scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
        EXPECT_EQ(std::string(name.C_Str()), em.m_material) << em.m_name;
    }
    for (const interop::ExpectedMaterial& m : l.m_expected.m_materials) {
        SCOPED_TRACE(m.m_name);
        ASSERT_TRUE(materials.count(m.m_name));
        const aiMaterial* mat = materials[m.m_name];
        // The AI_MATKEY_COLOR macros expand to key, type and index, so calls that show two
        // arguments pass four. A failed ASSERT leaves only the lambda, and the next colour is
        // still checked.
        auto colour = [&](const char* key, unsigned type, unsigned index, const std::array<double, 3>& want) {
            aiColor3D c;
            ASSERT_EQ(mat->Get(key, type, index, c), aiReturn_SUCCESS) << key;
            EXPECT_NEAR(c.r, want[0], kTol) << key;
            EXPECT_NEAR(c.g, want[1], kTol) << key;
            EXPECT_NEAR(c.b, want[2], kTol) << key;
        };
        colour(AI_MATKEY_COLOR_DIFFUSE, m.m_diffuse);
        colour(AI_MATKEY_COLOR_AMBIENT, m.m_ambient);
        colour(AI_MATKEY_COLOR_SPECULAR, m.m_specular);
        colour(AI_MATKEY_COLOR_EMISSIVE, m.m_emissive);
        float shininess = 0, transparency = -1;
        EXPECT_EQ(mat->Get(AI_MATKEY_SHININESS, shininess), aiReturn_SUCCESS);
        EXPECT_NEAR(shininess, m.m_shininess, kTol);
        EXPECT_EQ(mat->Get(AI_MATKEY_TRANSPARENCYFACTOR, transparency), aiReturn_SUCCESS);
        EXPECT_NEAR(transparency, m.m_transparency, kTol);
        // Leads from the FBX channel name to the Assimp texture type looked up for it. A channel
        // without an entry stops the test, so a new one in the expected scene must be added here.
        const std::map<std::string, aiTextureType> channels = {{"DiffuseColor", aiTextureType_DIFFUSE},
                                                               {"NormalMap", aiTextureType_NORMALS},
                                                               {"SpecularColor", aiTextureType_SPECULAR},
                                                               {"AmbientColor", aiTextureType_AMBIENT}};
        for (auto& [channel, file] : m.m_textures) {
            ASSERT_TRUE(channels.count(channel)) << channel;
            aiTextureType type = channels.at(channel);
            ASSERT_EQ(mat->GetTextureCount(type), 1u) << channel;
            aiString path;
            ASSERT_EQ(mat->GetTexture(type, 0, &path), aiReturn_SUCCESS) << channel;
            EXPECT_EQ(std::string(path.C_Str()), file) << channel;
        }
    }
}
