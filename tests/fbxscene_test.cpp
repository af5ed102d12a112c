// The FBX scene model: what the export phases rely on.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "fbx/fbxscene.h"

namespace {

// Every test in the fixture starts from a fresh manager and scene. The initializers run in
// declaration order, so manager must stay above scene, which is created from it. Tests don't free
// what they create: destroying the manager at the end releases the objects made under it.
struct SceneFixture : testing::Test {
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "My Scene");
    ~SceneFixture() override { manager->Destroy(); }
};

// glm matrices are indexed column first, so a[c][r] is column c, row r. The tolerance is absolute
// and meant for values of ordinary size. EXPECT rather than ASSERT lets a failing comparison
// report all the wrong cells in one run.
void ExpectMatrixNear(const glm::dmat4& a, const glm::dmat4& b)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], 1e-12) << "column " << c << " row " << r;
}

} // namespace

TEST_F(SceneFixture, ControlPointsHaveTheRequestedLengthAndAreWrittenInPlace)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    mesh->InitControlPoints(3);
    ASSERT_EQ(mesh->GetControlPointsCount(), 3);
    // Points not yet written must already read as positions at the origin, with w = 1 rather than
    // 0.
    EXPECT_EQ(mesh->GetControlPoints()[2], FbxVector4(0, 0, 0, 1));
    mesh->GetControlPoints()[1] = FbxVector4(1, 2, 3, 1);
    EXPECT_EQ(mesh->GetControlPoints()[1], FbxVector4(1, 2, 3, 1));
}

TEST_F(SceneFixture, PolygonsKeepTheirCornersAndTheFileForm)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    mesh->InitControlPoints(4);
    for (auto tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{2, 1, 3}}) {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int v : tri)
            mesh->AddPolygon(v, -1);
        mesh->EndPolygon();
    }
    mesh->BeginPolygon(); // a polygon without corners is dropped
    mesh->EndPolygon();
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 2);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
    // A corner index past the end must give -1, not run on into whatever is stored after this
    // polygon.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 3), -1);
    // In the file form the last corner v of a polygon is stored as -(v + 1), which marks the end
    // without a separate length. Here 2 becomes -3 and 3 becomes -4. Adding one first lets corner
    // 0 be marked too, as -1.
    EXPECT_EQ(mesh->GetPolygonIndexArray(), (std::vector<int>{0, 1, -3, 2, 1, -4}));
}

TEST_F(SceneFixture, LayerElementsKeepTheModesSetAndUvSetsTheirNames)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    FbxGeometryElementUV* a = mesh->CreateElementUV("DiffuseUV", FbxLayerElement::eTextureDiffuse);
    // Both sets have the same texture type, so the name alone tells them apart in the lookups
    // below.
    FbxGeometryElementUV* b = mesh->CreateElementUV("NomalUV", FbxLayerElement::eTextureDiffuse);
    a->SetMappingMode(FbxLayerElement::eByControlPoint);
    a->SetReferenceMode(FbxLayerElement::eDirect);
    b->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    b->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    a->GetDirectArray().Add(FbxVector2(0.25, 0.5));
    EXPECT_EQ(mesh->GetElementUV("NomalUV"), b);
    EXPECT_EQ(mesh->GetElementUV("none"), nullptr);
    EXPECT_EQ(a->GetMappingMode(), FbxLayerElement::eByControlPoint);
    EXPECT_EQ(b->GetReferenceMode(), FbxLayerElement::eIndexToDirect);
    EXPECT_EQ(a->GetDirectArray().GetAt(0), FbxVector2(0.25, 0.5));
    FbxGeometryElementMaterial* m = mesh->CreateElementMaterial();
    m->SetMappingMode(FbxLayerElement::eAllSame);
    m->GetIndexArray().Add(0);
    EXPECT_EQ(mesh->GetElementMaterial()->GetIndexArray().GetCount(), 1);
}

TEST_F(SceneFixture, GlobalTransformIsParentTimesTranslationRotationXyzScale)
{
    FbxNode* parent = FbxNode::Create(scene, "p");
    FbxNode* child = FbxNode::Create(scene, "c");
    scene->GetRootNode()->AddChild(parent);
    parent->AddChild(child);
    // Three different angles and an uneven scale are used because a wrong multiplication order
    // would go unnoticed with equal or zero values.
    parent->LclTranslation.Set(FbxDouble3(1, 2, 3));
    parent->LclRotation.Set(FbxDouble3(10, 20, 30));
    parent->LclScaling.Set(FbxDouble3(2, 3, 4));
    child->LclTranslation.Set(FbxDouble3(0, 5, 0));
    child->LclRotation.Set(FbxDouble3(-40, 0, 90));

    // glm's translate, rotate and scale multiply on the right, so the calls build T * Rz * Ry * Rx
    // * S from left to right. Applied to a point, the scale therefore acts first and the
    // translation last.
    auto trs = [](glm::dvec3 t, glm::dvec3 r, glm::dvec3 s) {
        // Euler XYZ: X is applied first, so the matrix is Rz * Ry * Rx.
        glm::dmat4 m = glm::translate(glm::dmat4(1.0), t);
        m = glm::rotate(m, glm::radians(r.z), glm::dvec3(0, 0, 1));
        m = glm::rotate(m, glm::radians(r.y), glm::dvec3(0, 1, 0));
        m = glm::rotate(m, glm::radians(r.x), glm::dvec3(1, 0, 0));
        return glm::scale(m, s);
    };
    glm::dmat4 p = trs({1, 2, 3}, {10, 20, 30}, {2, 3, 4});
    // The child's scaling was never set, so the expected matrix takes 1 on all axes as the
    // default.
    glm::dmat4 c = trs({0, 5, 0}, {-40, 0, 90}, {1, 1, 1});
    ExpectMatrixNear(parent->EvaluateGlobalTransform(), p);
    ExpectMatrixNear(child->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot), p * c);
    ExpectMatrixNear(child->EvaluateLocalTransform(), c);
}

TEST_F(SceneFixture, AddChildMovesANodeAndRefusesCycles)
{
    FbxNode* a = FbxNode::Create(scene, "a");
    FbxNode* b = FbxNode::Create(scene, "b");
    FbxNode* c = FbxNode::Create(scene, "c");
    a->AddChild(c);
    // The second AddChild must detach c from a before hanging it under b; otherwise c would sit in
    // two child lists with one parent pointer.
    b->AddChild(c);
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_FALSE(c->AddChild(b)); // b is c's parent
    b->AddChild(a);
    EXPECT_FALSE(a->AddChild(b)); // b is a's parent
    EXPECT_FALSE(a->AddChild(a));
    EXPECT_FALSE(a->AddChild(nullptr));
}

TEST_F(SceneFixture, NodeAttributeAndMaterials)
{
    FbxNode* n = FbxNode::Create(scene, "n");
    FbxSkeleton* sk = FbxSkeleton::Create(scene, "n");
    sk->SetSkeletonType(FbxSkeleton::eLimbNode);
    EXPECT_EQ(n->SetNodeAttribute(sk), nullptr);
    EXPECT_EQ(n->GetSkeleton(), sk);
    EXPECT_EQ(n->GetMesh(), nullptr);
    EXPECT_EQ(sk->GetNode(), n);
    FbxSurfacePhong* m = FbxSurfacePhong::Create(scene, "mat0");
    // AddMaterial returns the slot index of the new material. A null material gets -1 and leaves
    // the count at 1.
    EXPECT_EQ(n->AddMaterial(m), 0);
    EXPECT_EQ(n->AddMaterial(nullptr), -1);
    EXPECT_EQ(n->GetMaterialCount(), 1);
}

TEST_F(SceneFixture, ConnectingNoObjectDoesNothing)
{
    FbxSurfacePhong* m = FbxSurfacePhong::Create(scene, "mat0");
    EXPECT_FALSE(m->Diffuse.ConnectSrcObject(nullptr));
    EXPECT_EQ(m->Diffuse.GetSrcObjectCount(), 0);
    FbxFileTexture* t = FbxFileTexture::Create(scene, "tex-00");
    EXPECT_TRUE(m->NormalMap.ConnectSrcObject(t));
    // Connecting the same texture again reports success but adds no second entry, so the count
    // stays at 1.
    EXPECT_TRUE(m->NormalMap.ConnectSrcObject(t));
    EXPECT_EQ(m->NormalMap.GetSrcObjectCount(), 1);
    EXPECT_EQ(m->NormalMap.GetSrcObject(0), t);
}

TEST_F(SceneFixture, ClustersAndSkins)
{
    FbxMesh* mesh = FbxMesh::Create(scene, "m");
    FbxNode* bone = FbxNode::Create(scene, "b");
    FbxCluster* c = FbxCluster::Create(scene, "");
    c->SetLink(bone);
    c->SetLinkMode(FbxCluster::eNormalize);
    c->AddControlPointIndex(4, 0.5);
    c->AddControlPointIndex(-1, 0.5); // ignored
    FbxAMatrix link;
    link.SetTRS(FbxVector4(1, 2, 3, 1), FbxVector4(0, 90, 0, 0), FbxVector4(1, 1, 1, 0));
    c->SetTransformLinkMatrix(link);
    FbxSkin* skin = FbxSkin::Create(scene, "");
    EXPECT_TRUE(skin->AddCluster(c));
    EXPECT_FALSE(FbxSkin::Create(scene, "")->AddCluster(c)); // a cluster belongs to one skin
    EXPECT_EQ(mesh->AddDeformer(skin), 0);
    EXPECT_EQ(c->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(c->GetControlPointIndices()[0], 4);
    EXPECT_EQ(c->GetControlPointWeights()[0], 0.5);
    FbxAMatrix got;
    // The getter fills got and also returns the matrix. The same variable serves both calls, which
    // works because the first comparison is finished before the second call overwrites it.
    ExpectMatrixNear(c->GetTransformLinkMatrix(got), link);
    // No transform matrix was set on this cluster, so identity is the expected default.
    ExpectMatrixNear(c->GetTransformMatrix(got), glm::dmat4(1.0));
    EXPECT_EQ(skin->GetGeometry(), mesh);
}

TEST(FbxManager, DestroyFreesEveryObject)
{
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "s");
    for (int i = 0; i < 100; ++i)
        scene->GetRootNode()->AddChild(FbxNode::Create(scene, "n"));
    // The 100 nodes, the scene and its root node make 102. The check is a lower bound, which
    // leaves room for other objects the manager may hold.
    EXPECT_GE(manager->GetObjectCount(), 102u);
    FbxExporter* e = FbxExporter::Create(manager, "");
    std::size_t before = manager->GetObjectCount();
    e->Destroy();
    // Destroying one object must also take it off the manager's count, so that the manager's own
    // Destroy does not meet it again.
    EXPECT_EQ(manager->GetObjectCount(), before - 1);
    manager->Destroy(); // leaks show under the sanitizer build
}

TEST(FbxIOSettings, StoresBoolProperties)
{
    FbxManager* manager = FbxManager::Create();
    FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT);
    manager->SetIOSettings(ios);
    EXPECT_EQ(manager->GetIOSettings(), ios);
    // The second argument is the value returned while the property is unset. Once false has been
    // stored, passing true again must no longer win.
    EXPECT_TRUE(ios->GetBoolProp(EXP_FBX_MATERIAL, true));
    ios->SetBoolProp(EXP_FBX_MATERIAL, false);
    EXPECT_FALSE(ios->GetBoolProp(EXP_FBX_MATERIAL, true));
    manager->Destroy();
}
