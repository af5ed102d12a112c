// The binary FBX writer: container, document records, true counts, connections, bind pose, IO
// settings, and the same bytes for the same scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <zlib.h>

#include "fbx/fbxdeflate.h"
#include "fbx/fbxscene.h"
#include "fixture/builder.h"
#include "fixture/fbxread.h"

using fixture::FbxDoc;
using Rec = fixture::FbxDocNode;

namespace {

// A skinned mesh of `points` control points (a strip of triangles), three bones, one material with
// a diffuse and a normal-map texture.
struct SmallScene {
    // The manager releases the scene's objects in the destructor, so the raw pointers kept here
    // are for the tests' convenience and are valid for as long as the SmallScene lives.
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = nullptr;
    FbxNode* meshNode = nullptr;
    std::vector<FbxNode*> bones;
    std::vector<FbxCluster*> clusters;

    // The build order matters in two places: the bones must be linked into the tree before their
    // global transforms are read for the clusters, and the IO settings must be set before Write
    // hands them to the exporter.
    explicit SmallScene(int points = 8)
    {
        manager->SetIOSettings(FbxIOSettings::Create(manager, IOSROOT));
        scene = FbxScene::Create(manager, "My Scene");
        FbxSurfacePhong* mat = FbxSurfacePhong::Create(scene, "mat0-1-2");
        mat->Diffuse.Set(FbxDouble3(0.5, 0.25, 0.125));
        FbxFileTexture* d = FbxFileTexture::Create(scene, "tex-01");
        d->SetFileName("dds/m/01.dds");
        FbxFileTexture* n = FbxFileTexture::Create(scene, "tex-02");
        n->SetFileName("dds/m/02.dds");
        mat->Diffuse.ConnectSrcObject(d);
        mat->NormalMap.ConnectSrcObject(n);

        FbxMesh* mesh = FbxMesh::Create(scene, "obj_00_00");
        mesh->InitControlPoints(points);
        FbxGeometryElementNormal* en = mesh->CreateElementNormal();
        en->SetMappingMode(FbxLayerElement::eByControlPoint);
        FbxGeometryElementUV* uv = mesh->CreateElementUV("DiffuseUV");
        uv->SetMappingMode(FbxLayerElement::eByControlPoint);
        FbxGeometryElementUV* uv2 = mesh->CreateElementUV("DiffuseUV2");
        uv2->SetMappingMode(FbxLayerElement::eByControlPoint);
        for (int v = 0; v < points; ++v) {
            // Point v sits at x = v * 0.5, with y switching between 0 and 1 to give the strip its
            // width. The values depend on v so that tests can pick out one point, such as point 7
            // with x = 3.5.
            mesh->GetControlPoints()[v] = FbxVector4(v * 0.5, (v % 2) * 1.0, std::sin(v * 0.1), 1.0);
            en->GetDirectArray().Add(FbxVector4(0, 0, 1, 1));
            uv->GetDirectArray().Add(FbxVector2(v / double(points), 0.5));
            uv2->GetDirectArray().Add(FbxVector2(0.25, v / double(points)));
        }
        // Each triangle takes three neighbouring points, so n points give n - 2 triangles: 8
        // points give 6, from (0, 1, 2) to (5, 6, 7). With fewer than three points the loop makes
        // none.
        for (int v = 0; v + 2 < points; ++v) {
            mesh->BeginPolygon(-1, -1, -1, false);
            mesh->AddPolygon(v);
            mesh->AddPolygon(v + 1);
            mesh->AddPolygon(v + 2);
            mesh->EndPolygon();
        }
        FbxGeometryElementMaterial* em = mesh->CreateElementMaterial();
        em->SetMappingMode(FbxLayerElement::eAllSame);
        em->SetReferenceMode(FbxLayerElement::eIndexToDirect);
        em->GetIndexArray().Add(0);
        meshNode = FbxNode::Create(scene, "obj_00_00");
        meshNode->SetNodeAttribute(mesh);
        meshNode->AddMaterial(mat);
        scene->GetRootNode()->AddChild(meshNode);

        // The bones form a chain: bone0 hangs from the root and each later one from the bone
        // before it. Local rotations are 0, 10 and 20 degrees about Z, so bone2 ends up turned by
        // 30 degrees globally and a local matrix can't pass for a global one.
        for (int b = 0; b < 3; ++b) {
            std::string name = "bone" + std::to_string(b);
            FbxSkeleton* sk = FbxSkeleton::Create(scene, name.c_str());
            sk->SetSkeletonType(FbxSkeleton::eLimbNode);
            FbxNode* node = FbxNode::Create(scene, name.c_str());
            node->SetNodeAttribute(sk);
            node->LclTranslation.Set(FbxDouble3(0, b ? 1.0 : 0.0, 0));
            node->LclRotation.Set(FbxDouble3(0, 0, 10.0 * b));
            (b ? bones.back() : scene->GetRootNode())->AddChild(node);
            bones.push_back(node);
        }
        FbxSkin* skin = FbxSkin::Create(scene, "");
        for (int b = 0; b < 3; ++b) {
            FbxCluster* c = FbxCluster::Create(scene, "");
            c->SetLink(bones[static_cast<std::size_t>(b)]);
            c->SetLinkMode(FbxCluster::eNormalize);
            c->SetTransformMatrix(FbxAMatrix());
            // Point v belongs to cluster v % 3 with full weight. With 8 points, bone0 gets 0, 3
            // and 6, bone1 gets 1, 4 and 7, and bone2 gets 2 and 5.
            for (int v = b; v < points; v += 3)
                c->AddControlPointIndex(v, 1.0);
            // The link matrix is the bone's global transform at bind time. It depends on all the
            // bone's parents, which is why it is read after the whole chain has been built.
            c->SetTransformLinkMatrix(bones[static_cast<std::size_t>(b)]->EvaluateGlobalTransform());
            skin->AddCluster(c);
            clusters.push_back(c);
        }
        mesh->AddDeformer(skin);
    }
    ~SmallScene() { manager->Destroy(); }

    // Uses a new exporter for each file, so one scene can be written repeatedly with different
    // thread counts. Export is skipped when Initialize fails, and the exporter is destroyed on
    // both paths before the result is returned.
    bool Write(const std::string& path, unsigned threads = 0)
    {
        FbxExporter* e = FbxExporter::Create(manager, "");
        e->SetCompressionThreads(threads);
        bool ok = e->Initialize(path.c_str(), -1, manager->GetIOSettings()) && e->Export(scene);
        e->Destroy();
        return ok;
    }
};

// The second property holds the name, the two bytes 0 and 1, then the class. A cluster with an
// empty name thus reads as those two bytes followed by "SubDeformer", and this returns
// "SubDeformer". The separator is built with an explicit length of 2 because a plain C string
// would end at its leading zero. The separator must be present.
std::string ObjectClass(const Rec& object)
{
    const std::string& n = object.props.at(1).s;
    return n.substr(n.find(std::string("\0\x01", 2)) + 2);
}

// Returns what stands before the first zero byte, which is an empty string for the unnamed skin
// and clusters.
std::string ObjectName(const Rec& object)
{
    const std::string& n = object.props.at(1).s;
    return n.substr(0, n.find('\0'));
}

} // namespace

TEST(FbxWriter, HeaderDocumentRecordsAndFooter)
{
    std::string dir = fixture::ScratchDir("fbxwriter_layout", false);
    SmallScene s;
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    fixture::Bytes bytes = fixture::ReadFile(dir + "/a.fbx");
    ASSERT_GT(bytes.size(), 200u);
    // The length of 23 is given explicitly because the text contains a zero byte. It covers 20
    // characters, the 0, the 0x1A and the literal's own terminating zero, which is part of the
    // signature.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 23), std::string("Kaydara FBX Binary  \0\x1a", 23));
    FbxDoc f = fixture::ReadFbx(bytes);
    EXPECT_EQ(f.version, 7400u);
    std::vector<std::string> names;
    for (const Rec& n : f.top)
        names.push_back(n.name);
    // Comparing whole vectors checks the order of the top-level records as well as their presence.
    EXPECT_EQ(names, (std::vector<std::string>{"FBXHeaderExtension", "FileId", "CreationTime", "Creator", "GlobalSettings",
                                               "Documents", "References", "Definitions", "Objects", "Connections", "Takes"}));
    EXPECT_EQ(f.Child("FBXHeaderExtension")->Child("FBXVersion")->props[0].i, 7400);
    EXPECT_EQ(f.Child("FileId")->props[0].s.size(), 16u);
    EXPECT_EQ(f.Child("GlobalSettings")->P("UpAxis")->i, 1);
    EXPECT_EQ(f.Child("GlobalSettings")->P("UnitScaleFactor")->d, 1.0);

    // Footer: id, padding to 16 (a full 16 when aligned), version, 120 zeros, the closing 16 bytes.
    static const std::uint8_t footId[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                            0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
    std::size_t at = f.footerAt;
    ASSERT_EQ(std::memcmp(bytes.data() + at, footId, 16), 0);
    std::size_t afterId = at + 16;
    // Rounds up to the next multiple of 16 and takes the difference. If afterId is 1000, the next
    // multiple is 1008 and pad is 8; if it is 1008 already, the difference is 0 and the next line
    // turns it into 16.
    std::size_t pad = ((afterId + 15) & ~std::size_t(15)) - afterId;
    pad = pad ? pad : 16;
    // Checked with ASSERT since the reads below index from this layout and from the end of the
    // buffer.
    ASSERT_EQ(bytes.size(), afterId + pad + 4 + 120 + 16);
    std::uint32_t version;
    // The file stores numbers in little-endian order, so copying the bytes straight into an
    // integer relies on a little-endian host.
    std::memcpy(&version, bytes.data() + afterId + pad, 4);
    EXPECT_EQ(version, 7400u);
    EXPECT_EQ(bytes[bytes.size() - 16], 0xF8);
    EXPECT_EQ(bytes.back(), 0x0B);
}

TEST(FbxWriter, DefinitionsCountWhatObjectsHold)
{
    std::string dir = fixture::ScratchDir("fbxwriter_counts", false);
    SmallScene s;
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    FbxDoc f = fixture::ReadFbxFile(dir + "/a.fbx");
    std::map<std::string, std::int64_t> held;
    std::set<std::int64_t> ids;
    for (const Rec& o : f.Child("Objects")->children) {
        ++held[o.name];
        // insert reports false in second when the id is already in the set, which is how a
        // repeated id is caught. The set is used again below to resolve connections.
        EXPECT_TRUE(ids.insert(o.props.at(0).i).second) << "id used twice";
        EXPECT_NE(o.props.at(0).i, 0);
    }
    const Rec* defs = f.Child("Definitions");
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> counted;
    for (const Rec* t : defs->All("ObjectType")) {
        counted[t->props[0].s] = t->Child("Count")->props[0].i;
        total += t->Child("Count")->props[0].i;
    }
    EXPECT_EQ(counted["GlobalSettings"], 1);
    // GlobalSettings has an entry in Definitions but is a top-level record, not a child of
    // Objects. It has to go before the two maps are compared. The total was summed earlier and
    // still includes it: 18 objects and 1 make 19.
    counted.erase("GlobalSettings");
    EXPECT_EQ(counted, held);
    EXPECT_EQ(defs->Child("Count")->props[0].i, total);
    // 4 models, 3 skeleton attributes, 1 geometry, 1 material, 2 textures and videos, 1 skin + 3 clusters, 1 pose.
    EXPECT_EQ(held, (std::map<std::string, std::int64_t>{{"Model", 4}, {"NodeAttribute", 3}, {"Geometry", 1},
                                                         {"Material", 1}, {"Texture", 2}, {"Video", 2},
                                                         {"Deformer", 4}, {"Pose", 1}}));
    // Every connection joins written objects (or the root, 0).
    for (const Rec* c : f.Child("Connections")->All("C")) {
        // Property 1 is the source id and property 2 the destination id. The root's id 0 is
        // accepted as a destination but not as a source.
        EXPECT_TRUE(ids.count(c->props.at(1).i));
        EXPECT_TRUE(c->props.at(2).i == 0 || ids.count(c->props.at(2).i));
    }
}

TEST(FbxWriter, MeshArraysLayersAndConnections)
{
    std::string dir = fixture::ScratchDir("fbxwriter_mesh", false);
    SmallScene s(5000); // large enough for compressed arrays
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    FbxDoc f = fixture::ReadFbxFile(dir + "/a.fbx");
    const Rec* g = f.Child("Objects")->Child("Geometry");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ObjectName(*g), "obj_00_00");
    EXPECT_EQ(g->props.at(2).s, "Mesh");
    const auto& v = g->Child("Vertices")->props[0];
    // Encoding 1 marks an array stored as a zlib stream; 0 would mean raw values.
    EXPECT_EQ(v.encoding, 1u);
    // The file keeps x, y and z of each control point and drops w, so 5000 points give 15000
    // numbers. Component k of point v is at 3 * v + k.
    ASSERT_EQ(v.nums.size(), 15000u);
    EXPECT_EQ(v.nums[3 * 7 + 0], 3.5);
    EXPECT_EQ(v.nums[3 * 7 + 2], std::sin(7 * 0.1));
    const auto& pvi = g->Child("PolygonVertexIndex")->props[0].ints;
    // 5000 points make 4998 triangles. Entries 3 to 5 are triangle 1 with corners 1, 2 and 3; its
    // last corner is stored as -(3 + 1) = -4 to close the polygon.
    ASSERT_EQ(pvi.size(), 3u * 4998);
    EXPECT_EQ(pvi[3], 1);
    EXPECT_EQ(pvi[5], -(3 + 1));
    const Rec* n = g->Child("LayerElementNormal");
    // "ByVertice" is the format's own spelling for eByControlPoint, so it must not be corrected.
    EXPECT_EQ(n->Child("MappingInformationType")->props[0].s, "ByVertice");
    EXPECT_EQ(n->Child("ReferenceInformationType")->props[0].s, "Direct");
    EXPECT_EQ(n->Child("Normals")->props[0].nums.size(), 15000u);
    // The fourth component of the normals goes into an array of its own, with one number per point
    // instead of three.
    EXPECT_EQ(n->Child("NormalsW")->props[0].nums.size(), 5000u);
    auto uvs = g->All("LayerElementUV");
    ASSERT_EQ(uvs.size(), 2u);
    // The element's first property is its index among the UV sets, which the layer's TypedIndex
    // refers to further down.
    EXPECT_EQ(uvs[1]->props[0].i, 1);
    EXPECT_EQ(uvs[1]->Child("Name")->props[0].s, "DiffuseUV2");
    // UV pairs are interleaved, so 2 * 10 + 1 is the second coordinate of point 10, which the
    // scene set to 10 / 5000.
    EXPECT_EQ(uvs[1]->Child("UV")->props[0].nums[2 * 10 + 1], 10 / 5000.0);
    const Rec* mat = g->Child("LayerElementMaterial");
    EXPECT_EQ(mat->Child("MappingInformationType")->props[0].s, "AllSame");
    EXPECT_EQ(mat->Child("Materials")->props[0].ints, (std::vector<std::int64_t>{0}));
    // Layer 0 lists normal, UV 0 and material; layer 1 the second UV set.
    auto layers = g->All("Layer");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->All("LayerElement").size(), 3u);
    ASSERT_EQ(layers[1]->All("LayerElement").size(), 1u);
    EXPECT_EQ(layers[1]->Child("LayerElement")->Child("Type")->props[0].s, "LayerElementUV");
    EXPECT_EQ(layers[1]->Child("LayerElement")->Child("TypedIndex")->props[0].i, 1);

    // Textures drive the material channels, each through its own video.
    std::map<std::int64_t, std::string> names;
    for (const Rec& o : f.Child("Objects")->children)
        names[o.props[0].i] = o.name + ":" + ObjectName(o);
    // Ids are turned into readable "Record:name" text so that the expected links can be written
    // out. A multiset keeps duplicates, which lets the count of 1 below catch a connection written
    // twice.
    std::multiset<std::string> links;
    for (const Rec* c : f.Child("Connections")->All("C")) {
        // A destination of 0 is shown as "root". OP connections carry a fourth property naming the
        // channel they drive, and it is appended to the text.
        std::string from = names[c->props[1].i], to = c->props[2].i ? names[c->props[2].i] : "root";
        links.insert(c->props[0].s + " " + from + " -> " + to + (c->props.size() > 3 ? " " + c->props[3].s : ""));
    }
    // The skin and the three clusters have empty names, so all four read "Deformer:". The counts
    // are still 1, because the skin alone connects to the geometry and one cluster alone is linked
    // to bone1.
    for (const char* want : {"OP Texture:tex-01 -> Material:mat0-1-2 DiffuseColor",
                             "OP Texture:tex-02 -> Material:mat0-1-2 NormalMap",
                             "OO Video:tex-01 -> Texture:tex-01", "OO Material:mat0-1-2 -> Model:obj_00_00",
                             "OO Geometry:obj_00_00 -> Model:obj_00_00", "OO Model:obj_00_00 -> root",
                             "OO Model:bone0 -> root", "OO Model:bone1 -> Model:bone0",
                             "OO NodeAttribute:bone2 -> Model:bone2", "OO Deformer: -> Geometry:obj_00_00",
                             "OO Model:bone1 -> Deformer:"})
        EXPECT_EQ(links.count(want), 1u) << want;
    const Rec* tex = f.Child("Objects")->Child("Texture");
    EXPECT_EQ(tex->Child("FileName")->props[0].s, "dds/m/01.dds");
    EXPECT_EQ(tex->Child("RelativeFilename")->props[0].s, "dds/m/01.dds");
    const Rec* video = f.Child("Objects")->Child("Video");
    EXPECT_EQ(video->props[2].s, "Clip");
    EXPECT_EQ(video->Child("RelativeFilename")->props[0].s, "dds/m/01.dds");
    EXPECT_EQ(f.Child("Objects")->Child("Material")->Child("ShadingModel")->props[0].s, "phong");
    // The three colour components differ in the scene, so 0.5 shows that the first one, red, was
    // written first.
    EXPECT_EQ(f.Child("Objects")->Child("Material")->P("DiffuseColor")->d, 0.5);
}

TEST(FbxWriter, ClustersAndBindPoseAgree)
{
    std::string dir = fixture::ScratchDir("fbxwriter_pose", false);
    SmallScene s;
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    FbxDoc f = fixture::ReadFbxFile(dir + "/a.fbx");
    std::map<std::string, std::int64_t> modelIds;
    std::map<std::int64_t, std::vector<double>> links; // bone id -> TransformLink
    std::map<std::int64_t, std::int64_t> clusterOfBone;
    for (const Rec& o : f.Child("Objects")->children)
        if (o.name == "Model")
            modelIds[ObjectName(o)] = o.props[0].i;
    // Finds each bone's cluster from the connections: when the destination is a cluster, the
    // source is the bone's model. Scanning all objects for each connection is quadratic, which is
    // fine for a scene this small.
    for (const Rec* c : f.Child("Connections")->All("C"))
        for (const Rec& o : f.Child("Objects")->children)
            if (o.name == "Deformer" && o.props[2].s == "Cluster" && o.props[0].i == c->props[2].i)
                clusterOfBone[c->props[1].i] = o.props[0].i;
    int clusters = 0;
    for (const Rec& o : f.Child("Objects")->children) {
        if (o.name != "Deformer" || o.props[2].s != "Cluster")
            continue;
        ++clusters;
        EXPECT_EQ(ObjectClass(o), "SubDeformer");
        const auto& t = o.Child("Transform")->props[0].nums;
        const auto& tl = o.Child("TransformLink")->props[0].nums;
        ASSERT_EQ(t.size(), 16u);
        ASSERT_EQ(tl.size(), 16u);
        glm::dmat4 mt, ml;
        // 128 bytes are 16 doubles. They are copied in glm's column order, which is the order the
        // file uses.
        std::memcpy(&mt[0][0], t.data(), 128);
        std::memcpy(&ml[0][0], tl.data(), 128);
        glm::dmat4 product = mt * ml; // Transform = inverse(TransformLink) * identity
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(product[c][r], c == r ? 1.0 : 0.0, 1e-12);
        // The map runs from bone to cluster, so it is searched by value to store this cluster's
        // link matrix under its bone's id.
        for (auto& [bone, cluster] : clusterOfBone)
            if (cluster == o.props[0].i)
                links[bone] = tl;
        EXPECT_EQ(o.Child("Indexes")->props[0].ints.size(), o.Child("Weights")->props[0].nums.size());
    }
    EXPECT_EQ(clusters, 3);
    const Rec* pose = f.Child("Objects")->Child("Pose");
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->props[2].s, "BindPose");
    auto nodes = pose->All("PoseNode");
    EXPECT_EQ(pose->Child("NbPoseNodes")->props[0].i, static_cast<std::int64_t>(nodes.size()));
    std::set<std::int64_t> members;
    for (const Rec* pn : nodes) {
        std::int64_t id = pn->Child("Node")->props[0].i;
        members.insert(id);
        const auto& m = pn->Child("Matrix")->props[0].nums;
        // For bones the comparison is exact, not within a tolerance: the pose must hold the very
        // same doubles as TransformLink. The mesh node has no cluster and was never moved, so its
        // matrix must be identity.
        if (links.count(id))
            EXPECT_EQ(m, links[id]);
        else
            EXPECT_EQ(m, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})); // the mesh node
    }
    // Comparing whole sets also shows that the pose has no entry for anything besides the mesh
    // node and the three bones.
    EXPECT_EQ(members, (std::set<std::int64_t>{modelIds["obj_00_00"], modelIds["bone0"], modelIds["bone1"], modelIds["bone2"]}));
}

TEST(FbxWriter, SameSceneSameBytesWhateverTheThreads)
{
    std::string dir = fixture::ScratchDir("fbxwriter_same", false);
    SmallScene s(300000);
    ASSERT_TRUE(s.Write(dir + "/a.fbx", 1));
    ASSERT_TRUE(s.Write(dir + "/b.fbx", 7));
    // A second scene built in the same way must give the same bytes as the first. That fails if a
    // pointer value, the time of writing or a counter carried over from the earlier scene reaches
    // the file.
    SmallScene t(300000);
    ASSERT_TRUE(t.Write(dir + "/c.fbx", 0));
    fixture::Bytes a = fixture::ReadFile(dir + "/a.fbx");
    EXPECT_EQ(a, fixture::ReadFile(dir + "/b.fbx"));
    EXPECT_EQ(a, fixture::ReadFile(dir + "/c.fbx"));
    FbxDoc f = fixture::ReadFbx(a); // the multi-chunk arrays inflate to their counts
    EXPECT_EQ(f.Child("Objects")->Child("Geometry")->Child("Vertices")->props[0].nums.size(), 900000u);
}

TEST(FbxWriter, IoSettingsLeaveOutMaterialsAndTextures)
{
    std::string dir = fixture::ScratchDir("fbxwriter_ios", false);
    SmallScene s;
    s.manager->GetIOSettings()->SetBoolProp(EXP_FBX_TEXTURE, false);
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    FbxDoc f = fixture::ReadFbxFile(dir + "/a.fbx");
    EXPECT_NE(f.Child("Objects")->Child("Material"), nullptr);
    EXPECT_EQ(f.Child("Objects")->Child("Texture"), nullptr);
    EXPECT_EQ(f.Child("Objects")->Child("Video"), nullptr);
    // The texture setting is still false from the first half, so the second file is written with
    // both textures and materials off.
    s.manager->GetIOSettings()->SetBoolProp(EXP_FBX_MATERIAL, false);
    ASSERT_TRUE(s.Write(dir + "/b.fbx"));
    f = fixture::ReadFbxFile(dir + "/b.fbx");
    EXPECT_EQ(f.Child("Objects")->Child("Material"), nullptr);
    // OP connections tie textures to material channels, so none may remain once both ends are
    // gone.
    for (const Rec* c : f.Child("Connections")->All("C"))
        EXPECT_NE(c->props[0].s, "OP");
}

TEST(FbxWriter, NodesOutsideTheTreeAreLeftOut)
{
    std::string dir = fixture::ScratchDir("fbxwriter_orphans", false);
    SmallScene s;
    FbxNode* orphan = FbxNode::Create(s.scene, "orphan");
    // AddChild takes bone2 away from bone1. The orphan was never attached to the root, so nothing
    // below it can be reached from there, although bone2's cluster is still listed in the skin.
    orphan->AddChild(s.bones[2]); // bone2 leaves the tree; its cluster goes with it
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    FbxDoc f = fixture::ReadFbxFile(dir + "/a.fbx");
    int models = 0, clusters = 0;
    for (const Rec& o : f.Child("Objects")->children) {
        models += o.name == "Model";
        clusters += o.name == "Deformer" && o.props[2].s == "Cluster";
        EXPECT_NE(ObjectName(o), "orphan");
    }
    // What remains is the mesh node, bone0 and bone1, and the two clusters linked to those bones.
    EXPECT_EQ(models, 3);
    EXPECT_EQ(clusters, 2);
}

TEST(FbxExporter, InitializeFailsWhereTheFileCannotBeCreated)
{
    std::string dir = fixture::ScratchDir("fbxwriter_fail", false);
    FbxManager* manager = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "s");
    FbxExporter* e = FbxExporter::Create(manager, "");
    // The parent folders don't exist, so the file can't be opened for writing. The failure must
    // leave an error text behind, and a later Export on the same exporter must fail too instead of
    // writing nowhere.
    EXPECT_FALSE(e->Initialize((dir + "/missing/folder/a.fbx").c_str(), -1, nullptr));
    EXPECT_NE(std::string(e->GetStatus().GetErrorString()), "");
    EXPECT_FALSE(e->Export(scene));
    EXPECT_FALSE(e->Initialize("", -1, nullptr));
    manager->Destroy();
}

TEST(FbxDeflate, StreamsInflateToTheDataWhateverTheThreads)
{
    // The sizes cover empty input, a single byte, exactly one chunk, one byte past it, and several
    // chunks with a partial one at the end. These are where splitting and joining chunks can go
    // wrong.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(70000), kDeflateChunk, kDeflateChunk + 1,
                          3 * kDeflateChunk + 12345}) {
        std::vector<std::uint8_t> data(n);
        // The pattern repeats enough to compress, while the i >> 9 term alters it every 512 bytes
        // so that swapped or misplaced pieces would be noticed.
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(((i * 7) ^ (i >> 9)) % 61);
        std::vector<std::uint8_t> one = DeflateBuffer(data.data(), n, 1, 1);
        EXPECT_EQ(DeflateBuffer(data.data(), n, 1, 5), one) << n;
        // The extra byte gives the empty case a real buffer. It also lets a stream that is one
        // byte too long show up as a wrong len, where an exact buffer would make uncompress fail.
        std::vector<std::uint8_t> back(n + 1);
        uLongf len = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &len, one.data(), static_cast<uLong>(one.size())), Z_OK) << n;
        ASSERT_EQ(len, n);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << n;
    }
}

// Small arrays are compressed in runs by one thread; each must still come out as the stream it
// would be alone, whatever the thread count and wherever large arrays fall between them.
TEST(FbxDeflate, ManySmallArraysAmongLargeOnesEachGiveTheirOwnStream)
{
    std::vector<std::vector<std::uint8_t>> arrays;
    for (std::size_t i = 0; i < 300; ++i) {
        // Arrays 50, 150 and 250 are two chunks and a tail. The multiples of 37 are exactly one
        // chunk, and the rest run from 300 to 20299 bytes; array 1, for example, has 300 + 7919 =
        // 8219. Large arrays thus interrupt the runs of small ones at several places.
        std::size_t n = i % 100 == 50 ? 2 * kDeflateChunk + 999 : i % 37 == 0 ? kDeflateChunk : 300 + (i * 7919) % 20000;
        std::vector<std::uint8_t> data(n);
        // The factor i + 3 varies the contents from array to array, so a stream handed out under
        // the wrong index can be told apart.
        for (std::size_t k = 0; k < n; ++k)
            data[k] = static_cast<std::uint8_t>(((k * (i + 3)) ^ (k >> 7)) % 53);
        arrays.push_back(std::move(data));
    }
    // Runs the deflater in its required order: Add all arrays, Start, then Take each by the index
    // of its Add call. The fill callbacks hold references into arrays, so that vector must not
    // grow or go away while a deflater is alive.
    auto streams = [&](unsigned threads) {
        ParallelDeflater deflater(1, threads);
        for (const auto& data : arrays)
            deflater.Add(data.size(), [&data](std::size_t offset, std::size_t length, std::uint8_t* dst) {
                std::memcpy(dst, data.data() + offset, length);
            });
        deflater.Start();
        std::vector<std::vector<std::uint8_t>> out(arrays.size());
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            // Take may deliver a stream in several pieces, so the callback appends. The returned
            // length must equal the sum of the pieces.
            std::size_t length = deflater.Take(i, [&](const std::uint8_t* p, std::size_t n) {
                out[i].insert(out[i].end(), p, p + n);
            });
            EXPECT_EQ(length, out[i].size()) << i;
        }
        return out;
    };
    std::vector<std::vector<std::uint8_t>> one = streams(1);
    EXPECT_EQ(streams(2), one);
    EXPECT_EQ(streams(7), one);
    // Agreement between thread counts isn't enough, as all of them could be wrong in the same way.
    // Each stream is therefore also compared with the one made for its array alone.
    for (std::size_t i = 0; i < arrays.size(); ++i)
        ASSERT_EQ(one[i], DeflateBuffer(arrays[i].data(), arrays[i].size(), 1, 1)) << i;
    // Array 50 holds 2 * kDeflateChunk + 999 bytes, so this buffer is one byte larger than needed.
    // Inflating it shows that a stream joined from several chunks is valid.
    std::vector<std::uint8_t> back(2 * kDeflateChunk + 1000);
    uLongf len = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(back.data(), &len, one[50].data(), static_cast<uLong>(one[50].size())), Z_OK);
    EXPECT_TRUE(len == arrays[50].size() && std::equal(arrays[50].begin(), arrays[50].end(), back.begin()));
}

TEST(FbxWriter, ASharedMeshIsWrittenOnceAndConnectedToEachNode)
{
    std::string dir = fixture::ScratchDir("fbxwriter_shared", false);
    SmallScene s;
    FbxNode* twin = FbxNode::Create(s.scene, "twin");
    // Both nodes now carry the same mesh object as their attribute.
    twin->SetNodeAttribute(s.meshNode->GetMesh());
    s.scene->GetRootNode()->AddChild(twin);
    ASSERT_TRUE(s.Write(dir + "/a.fbx"));
    FbxDoc f = fixture::ReadFbxFile(dir + "/a.fbx");
    auto geometries = f.Child("Objects")->All("Geometry");
    ASSERT_EQ(geometries.size(), 1u);
    int links = 0;
    for (const Rec* c : f.Child("Connections")->All("C"))
        links += c->props[1].i == geometries[0]->props[0].i;
    EXPECT_EQ(links, 2);
}

// A mesh and a skin whose arrays are made only while the writer reads them are written as if
// they had been kept, and are let go once written (and made again for a second file).
TEST(FbxWriter, ArraysMadeOnDemandAreWrittenAsKeptOnesAndLetGo)
{
    std::string dir = fixture::ScratchDir("fbxwriter_ondemand", false);
    const int points = 200000;
    SmallScene kept(points);
    ASSERT_TRUE(kept.Write(dir + "/kept.fbx", 1));

    SmallScene s(points);
    FbxMesh* mesh = s.meshNode->GetMesh();
    // The arrays are copied out while the mesh still holds them, because its accessors return
    // nothing once it has been switched to making them on demand. The locals must outlive both
    // writes below, since the callback refers to them.
    const std::vector<FbxVector4> cps(mesh->GetControlPoints(), mesh->GetControlPoints() + points);
    const auto normals = mesh->GetElementNormal(0)->GetDirectArray().Items();
    const auto uv0 = mesh->GetElementUV(0)->GetDirectArray().Items();
    const auto uv1 = mesh->GetElementUV(1)->GetDirectArray().Items();
    const std::vector<int> polygons = mesh->GetPolygonIndexArray();
    FbxMesh::DeclaredCounts counts;
    // The counts are stated up front so that sizes can be known without making the arrays. They
    // have to match what the callback produces.
    counts.m_controlPoints = points;
    counts.m_polygons = mesh->GetPolygonCount();
    counts.m_polygonVertices = mesh->GetPolygonVertexCount();
    int meshMakes = 0;
    // The callback refills the points, normals, UVs and polygons but not the material indices. The
    // byte comparison below therefore also relies on the material element keeping its own array.
    mesh->SetArraysOnDemand(counts, [&](FbxMesh& m) {
        ++meshMakes;
        m.InitControlPoints(points);
        std::copy(cps.begin(), cps.end(), m.GetControlPoints());
        for (const auto& v : normals)
            m.GetElementNormal(0)->GetDirectArray().Add(v);
        for (const auto& v : uv0)
            m.GetElementUV(0)->GetDirectArray().Add(v);
        for (const auto& v : uv1)
            m.GetElementUV(1)->GetDirectArray().Add(v);
        m.BeginPolygon(-1, -1, -1, false);
        for (int index : polygons) {
            // Undoes the file form: a negative index closes the polygon, and -3 gives back corner
            // 2. A new polygon is opened straight after each one closes, so the last one opened
            // has no corners and is dropped by the final EndPolygon.
            m.AddPolygon(index < 0 ? -(index + 1) : index);
            if (index < 0) {
                m.EndPolygon();
                m.BeginPolygon(-1, -1, -1, false);
            }
        }
        m.EndPolygon();
    });
    // The declared count is reported although no array exists yet, since nothing has asked for the
    // data.
    EXPECT_EQ(mesh->GetControlPointsCount(), points);
    EXPECT_EQ(mesh->GetControlPoints(), nullptr);

    FbxSkin* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0));
    std::vector<std::vector<int>> indices;
    for (FbxCluster* c : s.clusters) {
        // The indices are saved before the cluster is switched to a declared count, because the
        // skin's callback has to supply them again in the same order.
        indices.emplace_back(c->GetControlPointIndices(), c->GetControlPointIndices() + c->GetControlPointIndicesCount());
        c->DeclareControlPointCount(c->GetControlPointIndicesCount());
    }
    int skinMakes = 0;
    // One callback fills all clusters of the skin, matching them to the saved lists by position.
    // The weight is 1.0 throughout, as in SmallScene.
    skin->SetArraysOnDemand([&](FbxSkin& k) {
        ++skinMakes;
        for (int c = 0; c < k.GetClusterCount(); ++c)
            for (int v : indices[static_cast<std::size_t>(c)])
                k.GetCluster(c)->AddControlPointIndex(v, 1.0);
    });

    ASSERT_TRUE(s.Write(dir + "/deferred.fbx", 7));
    EXPECT_EQ(fixture::ReadFile(dir + "/deferred.fbx"), fixture::ReadFile(dir + "/kept.fbx"));
    // The mesh's arrays may be made more than once while one file is written, so its count has
    // just a lower bound. The skin's must be made exactly once per file.
    EXPECT_GE(meshMakes, 1);
    EXPECT_EQ(skinMakes, 1);
    EXPECT_EQ(mesh->GetControlPoints(), nullptr) << "the mesh's arrays are let go once written";
    EXPECT_TRUE(mesh->GetPolygonIndexArray().empty());
    EXPECT_EQ(s.clusters[0]->GetControlPointIndices(), nullptr);

    // Writing again proves that letting the arrays go didn't use up the callbacks. The skin's
    // count rises from 1 to 2, and the bytes must still match those of the kept scene.
    ASSERT_TRUE(s.Write(dir + "/again.fbx", 3));
    EXPECT_EQ(fixture::ReadFile(dir + "/again.fbx"), fixture::ReadFile(dir + "/kept.fbx"));
    EXPECT_EQ(skinMakes, 2);
}
