/*
 * Fills an FBX scene with two skinned grids on a chain of four bones and, beside each SDK call,
 * notes the same values in plain structures, so the expectation never has to be read back from the
 * scene file. BuildInteropScene makes materials first, then the meshes that use them, then the
 * bones, and the skins last, since a skin needs both the control points and the finished chain.
 * Computed mesh values are rounded to single precision before they go to either side. ExpectedJson
 * then turns the collected structures into text.
 */
#include "interop_scene.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace interop {

namespace {

// Local translation, rotation (Euler angles in degrees) and scale of one bone. The order of the
// table is the hierarchy: each entry becomes the parent of the next, so moving a row changes every
// global matrix below it.
struct BoneSpec {
    const char* m_name;
    FbxDouble3 m_t, m_r, m_s;
};

// A chain along Y. Every bone is rotated; bone_1 is scaled uniformly and the leaf non-uniformly (a
// non-uniform scale above a rotated child would need shear, which no importer keeps in a bone).
const BoneSpec kBones[4] = {
    {"bone_0", {0.5, 0.0, -0.25}, {10.0, 20.0, 30.0}, {1.0, 1.0, 1.0}},
    {"bone_1", {0.0, 2.0, 0.0}, {0.0, 0.0, -25.0}, {1.25, 1.25, 1.25}},
    {"bone_2", {0.0, 1.5, 0.0}, {15.0, 0.0, 5.0}, {1.0, 1.0, 1.0}},
    {"bone_3", {0.0, 1.0, 0.0}, {0.0, 30.0, 0.0}, {1.0, 1.5, 0.8}},
};

// One row per material. The texture order must match the channels array in BuildInteropScene, and
// each path must end in two characters plus a four-character extension, because the texture's name
// is cut from its last six characters.
struct MaterialDesc {
    const char* m_name;
    FbxDouble3 m_emissive, m_ambient, m_diffuse, m_specular;
    double m_transparency, m_shininess;
    const char* m_textures[4]; // diffuse, normal map, specular, ambient
};

// Entry k is given to mesh k. Both rows name 01.dds in the normal map slot, which gives seven
// texture objects for eight connections.
const MaterialDesc kMaterials[2] = {
    {"mat0-0-1-2-3", {0.1, 0.0, 0.05}, {0.2, 0.25, 0.3}, {0.8, 0.5, 0.25}, {0.4, 0.45, 0.5}, 0.125, 32.0,
     {"dds/interop/00.dds", "dds/interop/01.dds", "dds/interop/02.dds", "dds/interop/03.dds"}},
    {"mat1-4-1-5-6", {0.0, 0.2, 0.0}, {0.05, 0.1, 0.15}, {0.25, 0.75, 0.5}, {0.9, 0.8, 0.7}, 0.0, 12.5,
     {"dds/interop/04.dds", "dds/interop/01.dds", "dds/interop/05.dds", "dds/interop/06.dds"}},
};

std::array<double, 3> A3(const FbxDouble3& v) { return {v.x, v.y, v.z}; }

// Values stored as float32 by the converter: keep the test values exact in single precision too.
double F(double v) { return static_cast<double>(static_cast<float>(v)); }

// Makes a grid of nx by ny control points and appends the same data to `out`, which must come in
// empty. Both counts must be at least 2, because the UV formulas divide by nx - 1 and ny - 1. Rows
// lie 1.5 apart in y, and the skinning code in BuildInteropScene divides by that same 1.5 to find
// the row again, so the two must change together.
FbxMesh* BuildGridMesh(FbxScene* scene, const std::string& name, int nx, int ny, double x0, ExpectedMesh& out)
{
    out.m_name = name;
    FbxMesh* mesh = FbxMesh::Create(scene, name.c_str());
    int n = nx * ny;
    mesh->InitControlPoints(n);
    FbxVector4* cp = mesh->GetControlPoints();
    FbxGeometryElementNormal* normals = mesh->CreateElementNormal();
    FbxGeometryElementTangent* tangents = mesh->CreateElementTangent();
    // The set names are used again below as keys of m_uvSets; the strings must stay equal or the
    // expectation describes a set the mesh does not have.
    FbxGeometryElementUV* uv0 = mesh->CreateElementUV("DiffuseUV", FbxLayerElement::eTextureDiffuse);
    FbxGeometryElementUV* uv1 = mesh->CreateElementUV("NomalUV", FbxLayerElement::eTextureDiffuse);
    // By control point and direct means that entry v of each array belongs to control point v,
    // with no index array between them.
    for (FbxLayerElement* e : std::initializer_list<FbxLayerElement*>{normals, tangents, uv0, uv1}) {
        e->SetMappingMode(FbxLayerElement::eByControlPoint);
        e->SetReferenceMode(FbxLayerElement::eDirect);
    }
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // With j outside and i inside, v runs 0, 1, 2 and so on, so the values appended by Add
            // and push_back land at index v. Swapping the loops would attach them to the wrong
            // points.
            int v = j * nx + i;
            double x = F(x0 + 0.5 * i), y = F(1.5 * j), z = F(0.1 * std::sin(1.0 + i + 2 * j));
            cp[v] = FbxVector4(x, y, z, 1.0);
            out.m_points.push_back({x, y, z});
            // The z part of 1 before normalizing keeps the vector from being zero and makes it
            // lean towards +Z. Rounding comes after normalizing, so the length is 1 only to single
            // precision.
            glm::dvec3 nrm = glm::normalize(glm::dvec3(0.2 * std::cos(1.0 + i), 0.1 * j - 0.1, 1.0));
            nrm = glm::dvec3(F(nrm.x), F(nrm.y), F(nrm.z));
            normals->GetDirectArray().Add(FbxVector4(nrm, 1.0));
            out.m_normals.push_back({nrm.x, nrm.y, nrm.z});
            // Up cross normal gives (nz, 0, -nx): at right angles to the normal and never zero,
            // since nz is positive.
            glm::dvec3 tan = glm::normalize(glm::cross(glm::dvec3(0, 1, 0), nrm));
            // The handedness alternates like a chessboard, -1 at (0, 0) and 1 at (1, 0), so an
            // importer that drops it or uses one sign throughout shows up.
            double w = (i + j) % 2 ? 1.0 : -1.0;
            tan = glm::dvec3(F(tan.x), F(tan.y), F(tan.z));
            tangents->GetDirectArray().Add(FbxVector4(tan, w));
            out.m_tangents.push_back({tan.x, tan.y, tan.z, w});
            FbxVector2 a(F(double(i) / (nx - 1)), F(double(j) / (ny - 1)));
            // The second set runs the other way in u, from 0.75 down to 0.5, and from 0.125 to
            // 0.625 in v, so swapped sets cannot pass for each other.
            FbxVector2 b(F(0.75 - 0.25 * i / (nx - 1)), F(0.125 + 0.5 * j / (ny - 1)));
            uv0->GetDirectArray().Add(a);
            uv1->GetDirectArray().Add(b);
            out.m_uvSets["DiffuseUV"].push_back({a.x, a.y});
            out.m_uvSets["NomalUV"].push_back({b.x, b.y});
        }
    }
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            // Corners of one cell: a and b on row j, c and d above them. In the grid of 4 by 4 the
            // first cell has a = 0, b = 1, c = 4, d = 5 and gives triangles 0 1 5 and 0 5 4, both
            // counter-clockwise seen from +Z, the side the normals face.
            int a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
            for (std::array<int, 3> t : {std::array<int, 3>{a, b, d}, std::array<int, 3>{a, d, c}}) {
                // No material is given per polygon; the material element that BuildInteropScene
                // adds covers the whole mesh.
                mesh->BeginPolygon(-1, -1, -1, false);
                for (int k : t)
                    mesh->AddPolygon(k, -1);
                mesh->EndPolygon();
                out.m_triangles.push_back(t);
            }
        }
    }
    return mesh;
}

} // namespace

// Expects a scene that can take new nodes under its root. Vectors of materials, meshes and bones
// keep the SDK objects in table order, so one index serves both them and the expectation.
Expected BuildInteropScene(FbxScene* scene)
{
    Expected expected;

    // Materials and their textures; texture 01 (the normal map) is shared.
    std::map<std::string, FbxFileTexture*> textures;
    std::vector<FbxSurfacePhong*> materials;
    for (const MaterialDesc& desc : kMaterials) {
        FbxSurfacePhong* m = FbxSurfacePhong::Create(scene, desc.m_name);
        m->Emissive.Set(desc.m_emissive);
        m->Ambient.Set(desc.m_ambient);
        m->Diffuse.Set(desc.m_diffuse);
        m->TransparencyFactor.Set(desc.m_transparency);
        m->Specular.Set(desc.m_specular);
        m->Shininess.Set(desc.m_shininess);
        m->ShadingModel.Set("Phong");
        ExpectedMaterial em{desc.m_name, A3(desc.m_emissive), A3(desc.m_ambient), A3(desc.m_diffuse),
                            A3(desc.m_specular), desc.m_transparency, desc.m_shininess, {}};
        // Slot k here takes m_textures[k], so this order and the one in MaterialDesc must agree.
        FbxProperty* channels[4] = {&m->Diffuse, &m->NormalMap, &m->Specular, &m->Ambient};
        for (int k = 0; k < 4; ++k) {
            std::string file = desc.m_textures[k];
            // The lookup inserts a null pointer for a file not met before, and the reference lets
            // the block below fill that map entry. A file met again is connected as the same
            // texture object.
            FbxFileTexture*& t = textures[file];
            if (!t) {
                // For "dds/interop/01.dds" the last six characters are "01.dds", and the first two
                // of them give "tex-01".
                std::string texName = "tex-" + file.substr(file.size() - 6, 2);
                t = FbxFileTexture::Create(scene, texName.c_str());
                t->SetFileName(file.c_str());
                t->SetTextureUse(FbxTexture::eStandard);
                t->SetMappingType(FbxTexture::eUV);
                t->SetMaterialUse(FbxFileTexture::eModelMaterial);
                t->SetSwapUV(false);
                t->SetTranslation(0.0, 0.0);
                t->SetScale(1.0, 1.0);
                t->SetRotation(0.0, 0.0);
            }
            channels[k]->ConnectSrcObject(t);
            em.m_textures[channels[k]->GetFileName()] = file;
        }
        materials.push_back(m);
        // Stored only after the texture loop, since push_back takes a copy.
        expected.m_materials.push_back(em);
    }

    // Meshes.
    std::vector<FbxMesh*> meshes;
    for (int k = 0; k < 2; ++k) {
        ExpectedMesh em;
        FbxMesh* mesh = k == 0 ? BuildGridMesh(scene, "body_00_00", 4, 4, -1.0, em)
                               : BuildGridMesh(scene, "arm_01_00", 3, 5, 0.75, em);
        FbxNode* node = FbxNode::Create(scene, em.m_name.c_str());
        node->SetNodeAttribute(mesh);
        node->SetShadingMode(FbxNode::eTextureShading);
        // The mesh nodes stay at the origin with unit scale, so control points are already in
        // global space. The identity transform given to the clusters below depends on this.
        node->LclScaling.Set(FbxDouble3(1, 1, 1));
        node->LclTranslation.Set(FbxDouble3(0, 0, 0));
        FbxGeometryElementMaterial* me = mesh->CreateElementMaterial();
        me->SetMappingMode(FbxLayerElement::eAllSame);
        me->SetReferenceMode(FbxLayerElement::eIndexToDirect);
        // Index 0 counts within the node's own materials, not the scene's. Each node gets exactly
        // one, so 0 is right for the second mesh too.
        me->GetIndexArray().Add(0);
        node->AddMaterial(materials[static_cast<std::size_t>(k)]);
        em.m_material = kMaterials[k].m_name;
        scene->GetRootNode()->AddChild(node);
        meshes.push_back(mesh);
        // The copy stored here has no weights yet; the skin loop fills them in through
        // expected.m_meshes.
        expected.m_meshes.push_back(em);
    }

    // Skeleton.
    std::vector<FbxNode*> bones;
    for (int b = 0; b < 4; ++b) {
        FbxSkeleton* sk = FbxSkeleton::Create(scene, kBones[b].m_name);
        sk->SetSkeletonType(FbxSkeleton::eLimbNode);
        FbxNode* node = FbxNode::Create(scene, kBones[b].m_name);
        node->SetNodeAttribute(sk);
        node->LclScaling.Set(kBones[b].m_s);
        node->LclTranslation.Set(kBones[b].m_t);
        node->LclRotation.Set(kBones[b].m_r);
        if (b > 0)
            bones[static_cast<std::size_t>(b - 1)]->AddChild(node);
        bones.push_back(node);
    }
    scene->GetRootNode()->AddChild(bones[0]);
    // Runs once the chain hangs under the root, so each global matrix takes in the transforms of
    // all bones above it.
    for (int b = 0; b < 4; ++b) {
        ExpectedBone eb;
        eb.m_name = kBones[b].m_name;
        // ExpectedJson writes the empty parent name as null.
        eb.m_parent = b ? kBones[b - 1].m_name : "";
        FbxAMatrix g = bones[static_cast<std::size_t>(b)]->EvaluateGlobalTransform();
        for (int i = 0; i < 16; ++i)
            eb.m_bind[static_cast<std::size_t>(i)] = g.Data()[i];
        expected.m_bones.push_back(eb);
    }

    // Skins: row r of a grid is weighted to bone r, or shared with bone r + 1; weights sum to 1.
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        // A reference, because the weights must end up in the value that is returned.
        ExpectedMesh& em = expected.m_meshes[k];
        std::map<int, FbxCluster*> clusters;
        // Gives control point v the weight w on a bone, in the cluster and in the expectation at
        // once. A cluster is made on the first use of its bone, so a bone without weights gets
        // none.
        auto add = [&](int bone, int v, double w) {
            FbxCluster*& c = clusters[bone];
            if (!c) {
                c = FbxCluster::Create(scene, "");
                c->SetLink(bones[static_cast<std::size_t>(bone)]);
                c->SetLinkMode(FbxCluster::eNormalize);
                FbxAMatrix identity;
                identity.SetIdentity();
                c->SetTransformMatrix(identity);
            }
            c->AddControlPointIndex(v, w);
            em.m_weights[kBones[bone].m_name][v] = w;
        };
        for (int v = 0; v < static_cast<int>(em.m_points.size()); ++v) {
            // Row 2 has y = 3.0, so b0 = 2, f = 0 and the point goes to bone_2 with weight 1. Row
            // 4 of the arm has y = 6.0, and b0 is held at 3 to stay inside kBones.
            double y = em.m_points[static_cast<std::size_t>(v)][1] / 1.5; // row
            int b0 = std::min(3, static_cast<int>(y));
            double f = b0 == 3 ? 0.0 : std::min(1.0, y - b0); // the last bone takes all beyond it
            // The second weight is taken from the rounded first one, so the pair still sums to 1.
            // A second weight of zero is left out of both the cluster and the expectation.
            double w0 = F(1.0 - 0.5 * f), w1 = F(1.0 - w0);
            add(b0, v, w0);
            if (b0 + 1 < 4 && w1 > 0)
                add(b0 + 1, v, w1);
        }
        FbxSkin* skin = FbxSkin::Create(scene, "");
        // The link matrix is the bone's global transform in the bind pose, the same pose that
        // m_bind records. The map is ordered by bone index, and so are the clusters in the skin.
        for (auto& [bone, cluster] : clusters) {
            cluster->SetTransformLinkMatrix(
                bones[static_cast<std::size_t>(bone)]->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot));
            skin->AddCluster(cluster);
        }
        meshes[k]->AddDeformer(skin);
    }
    return expected;
}

// Vectors and arrays turn into nested JSON arrays, and maps keyed by strings into objects. The
// lists start as explicit arrays, so an empty one is written as [] and not as null.
std::string ExpectedJson(const Expected& e)
{
    using nlohmann::json;
    json j;
    j["meshes"] = json::array();
    for (const ExpectedMesh& m : e.m_meshes) {
        json jm;
        jm["name"] = m.m_name;
        jm["points"] = m.m_points;
        jm["triangles"] = m.m_triangles;
        jm["normals"] = m.m_normals;
        jm["tangents"] = m.m_tangents;
        jm["uv_sets"] = m.m_uvSets;
        jm["material"] = m.m_material;
        json w = json::object();
        // Each weight becomes a pair [control point, weight], because JSON object keys can only be
        // strings.
        for (auto& [bone, list] : m.m_weights) {
            json pairs = json::array();
            for (auto& [v, weight] : list)
                pairs.push_back({v, weight});
            w[bone] = pairs;
        }
        jm["weights"] = w;
        j["meshes"].push_back(jm);
    }
    j["bones"] = json::array();
    // A list of pairs that each begin with a string is taken by the library as an object, which is
    // how these entries get their keys.
    for (const ExpectedBone& b : e.m_bones)
        j["bones"].push_back({{"name", b.m_name}, {"parent", b.m_parent.empty() ? json() : json(b.m_parent)},
                              {"bind", b.m_bind}});
    j["materials"] = json::array();
    for (const ExpectedMaterial& m : e.m_materials)
        j["materials"].push_back({{"name", m.m_name},
                                  {"emissive", m.m_emissive},
                                  {"ambient", m.m_ambient},
                                  {"diffuse", m.m_diffuse},
                                  {"specular", m.m_specular},
                                  {"transparency", m.m_transparency},
                                  {"shininess", m.m_shininess},
                                  {"textures", m.m_textures}});
    return j.dump(1);
}

} // namespace interop
