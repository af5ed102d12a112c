// Writing speed, file size and peak memory of the FBX writer on a skinned mesh of 1,000,000 control
// points and 300 bones; in the same run, (a) Assimp's FBX exporter writing the same scene (the peer)
// and (b) the compressor alone compressing the same arrays (the floor).
//
//   fbxwrite_bench [control points [bones [threads [work folder]]]]
//                  (default 1000000 300, one thread per core up to 16, the temporary folder)
//
// With TMCKIT_BENCH_KEEP set, the two files are kept in the work folder.
//
// The scene holds what the converter makes of a game model: positions as float32, normals packed in
// 11/11/10 bits and tangents in 10/10/10/2 bits (decoded, normalised in float32), UV sets from half
// floats, four weights per vertex from bytes / 255. Our write is measured first, so the process's peak
// memory at that point is the scene plus what the writer needed; Assimp reads our file back (not timed)
// and its exporter is timed alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "fbx/fbxdeflate.h"
#include "fbx/fbxscene.h"
#include "fbx/fbxwriter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double PeakRssMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double CurrentRssMiB()
{
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

// Half-float rounding of a value in [0, 1] (what a UV stored as a half widens to).
float Half(float v) { return std::ldexp(std::round(std::ldexp(v, 11)), -11); }

// A normal as the 11/11/10-bit packing stores it, decoded and normalised (vertex type 0x2A2190).
glm::vec3 PackedNormal(glm::vec3 n)
{
    glm::vec3 q(std::round(n.x * 1023.f) / 1023.f, std::round(n.y * 1023.f) / 1023.f, std::round(n.z * 511.f) / 511.f);
    return glm::normalize(q);
}

glm::vec4 PackedTangent(glm::vec3 t, float w)
{
    glm::vec4 q(std::round(t.x * 511.f) / 511.f, std::round(t.y * 511.f) / 511.f, std::round(t.z * 511.f) / 511.f, w);
    return glm::normalize(q);
}

struct Built {
    FbxMesh* m_mesh = nullptr;
    std::vector<FbxNode*> m_bones;
};

// A body-like tube: `rows` rings of `columns` points, bones along its axis.
Built BuildScene(FbxScene* scene, int points, int boneCount)
{
    Built b;
    int columns = std::max(3, static_cast<int>(std::sqrt(static_cast<double>(points))));
    int rows = std::max(2, points / columns);
    int n = rows * columns;
    const float height = 180.f, radius = 20.f;

    FbxSurfacePhong* mat = FbxSurfacePhong::Create(scene, "mat0-0-1");
    mat->Diffuse.Set(FbxDouble3(0.8, 0.7, 0.6));
    FbxFileTexture* tex = FbxFileTexture::Create(scene, "tex-00");
    tex->SetFileName("dds/bench/00.dds");
    mat->Diffuse.ConnectSrcObject(tex);

    FbxMesh* mesh = FbxMesh::Create(scene, "body_00_00");
    mesh->InitControlPoints(n);
    FbxVector4* cp = mesh->GetControlPoints();
    FbxGeometryElementNormal* en = mesh->CreateElementNormal();
    FbxGeometryElementTangent* et = mesh->CreateElementTangent();
    FbxGeometryElementUV* uv0 = mesh->CreateElementUV("DiffuseUV");
    FbxGeometryElementUV* uv1 = mesh->CreateElementUV("NomalUV");
    for (FbxLayerElement* e : std::initializer_list<FbxLayerElement*>{en, et, uv0, uv1}) {
        e->SetMappingMode(FbxLayerElement::eByControlPoint);
        e->SetReferenceMode(FbxLayerElement::eDirect);
    }
    en->GetDirectArray().Reserve(n);
    et->GetDirectArray().Reserve(n);
    uv0->GetDirectArray().Reserve(n);
    uv1->GetDirectArray().Reserve(n);
    for (int r = 0; r < rows; ++r) {
        float v = static_cast<float>(r) / static_cast<float>(rows - 1);
        float bulge = 1.f + 0.25f * std::sin(v * 12.f) + 0.1f * std::sin(v * 37.f);
        for (int c = 0; c < columns; ++c) {
            float u = static_cast<float>(c) / static_cast<float>(columns);
            float a = u * 6.2831853f;
            float rr = radius * bulge * (1.f + 0.05f * std::sin(a * 5.f + v * 20.f));
            glm::vec3 p(rr * std::cos(a), height * v, rr * std::sin(a));
            cp[r * columns + c] = FbxVector4(p.x, p.y, p.z, 1.0);
            glm::vec3 nrm = PackedNormal(glm::normalize(glm::vec3(std::cos(a), -0.2f * std::cos(v * 12.f), std::sin(a))));
            en->GetDirectArray().Add(FbxVector4(nrm.x, nrm.y, nrm.z, 1.0));
            glm::vec4 t = PackedTangent(glm::vec3(-std::sin(a), 0.f, std::cos(a)), 1.f);
            et->GetDirectArray().Add(FbxVector4(t.x, t.y, t.z, t.w));
            uv0->GetDirectArray().Add(FbxVector2(Half(u), 1.f - Half(v)));
            uv1->GetDirectArray().Add(FbxVector2(Half(0.5f * u), 1.f - Half(0.25f + 0.5f * v)));
        }
    }
    mesh->ReservePolygonCount(2 * (rows - 1) * columns);
    mesh->ReservePolygonVertexCount(6 * (rows - 1) * columns);
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int a = r * columns + c, bb = r * columns + (c + 1) % columns, cc = a + columns, d = bb + columns;
            int t0[3] = {a, cc, bb}, t1[3] = {bb, cc, d};
            for (int* t : {t0, t1}) {
                mesh->BeginPolygon(-1, -1, -1, false);
                for (int k = 0; k < 3; ++k)
                    mesh->AddPolygon(t[k], -1);
                mesh->EndPolygon();
            }
        }
    }
    FbxNode* node = FbxNode::Create(scene, "body_00_00");
    node->SetNodeAttribute(mesh);
    node->SetShadingMode(FbxNode::eTextureShading);
    FbxGeometryElementMaterial* em = mesh->CreateElementMaterial();
    em->SetMappingMode(FbxLayerElement::eAllSame);
    em->SetReferenceMode(FbxLayerElement::eIndexToDirect);
    em->GetIndexArray().Add(0);
    node->AddMaterial(mat);
    scene->GetRootNode()->AddChild(node);

    // Bones: a spine along the tube's axis; each is a child of the one below.
    for (int k = 0; k < boneCount; ++k) {
        std::string name = "bone_" + std::to_string(k);
        FbxSkeleton* sk = FbxSkeleton::Create(scene, name.c_str());
        sk->SetSkeletonType(FbxSkeleton::eLimbNode);
        FbxNode* bone = FbxNode::Create(scene, name.c_str());
        bone->SetNodeAttribute(sk);
        bone->LclTranslation.Set(FbxDouble3(0, k ? static_cast<double>(static_cast<float>(height / boneCount)) : 0.0, 0));
        bone->LclRotation.Set(FbxDouble3(0, static_cast<double>(static_cast<float>(0.5f * std::sin(k * 0.1f))), 0));
        if (k)
            b.m_bones.back()->AddChild(bone);
        else
            scene->GetRootNode()->AddChild(bone);
        b.m_bones.push_back(bone);
    }

    // Four weights per control point from bytes: the nearest bones along the axis.
    std::vector<FbxCluster*> clusters(static_cast<std::size_t>(boneCount), nullptr);
    const int perBone = (4 * n) / boneCount + columns;
    for (int v = 0; v < n; ++v) {
        int row = v / columns;
        float pos = static_cast<float>(row) / static_cast<float>(rows - 1) * static_cast<float>(boneCount - 1);
        int b0 = std::min(boneCount - 4, std::max(0, static_cast<int>(pos) - 1));
        float f = pos - static_cast<float>(b0);
        int w[4] = {static_cast<int>(std::lround(60.f + 20.f * f)), 0, 0, 0};
        w[1] = std::max(1, static_cast<int>(std::lround(120.f - 30.f * f)));
        w[2] = std::max(1, static_cast<int>(std::lround(50.f + 10.f * f)));
        w[3] = 255 - w[0] - w[1] - w[2];
        for (int k = 0; k < 4; ++k) {
            FbxCluster*& c = clusters[static_cast<std::size_t>(b0 + k)];
            if (!c) {
                c = FbxCluster::Create(scene, "");
                c->SetLink(b.m_bones[static_cast<std::size_t>(b0 + k)]);
                c->SetLinkMode(FbxCluster::eNormalize);
                c->SetTransformMatrix(FbxAMatrix());
                c->ReserveControlPoints(perBone);
            }
            c->AddControlPointIndex(v, static_cast<double>(static_cast<float>(w[k] / 255.0)));
        }
    }
    FbxSkin* skin = FbxSkin::Create(scene, "");
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        if (!clusters[k])
            continue;
        clusters[k]->SetTransformLinkMatrix(b.m_bones[k]->EvaluateGlobalTransform());
        skin->AddCluster(clusters[k]);
    }
    mesh->AddDeformer(skin);
    b.m_mesh = mesh;
    return b;
}

// Collects the bytes of every array the writer compresses, exactly as the file holds them raw.
void CollectArrays(const std::deque<FbxRecord>& list, std::size_t minSize, std::vector<std::vector<std::uint8_t>>& out)
{
    for (const FbxRecord& r : list) {
        for (const FbxValue& v : r.Values()) {
            if (!v.m_array || v.m_array->ByteSize() < minSize)
                continue;
            std::vector<std::uint8_t> bytes(v.m_array->ByteSize());
            v.m_array->m_fill(0, v.m_array->m_count, bytes.data());
            out.push_back(std::move(bytes));
        }
        CollectArrays(r.Children(), minSize, out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int points = argc > 1 ? std::atoi(argv[1]) : 1000000;
    int bones = argc > 2 ? std::atoi(argv[2]) : 300;
    unsigned threads = argc > 3 && std::atoi(argv[3]) > 0 ? static_cast<unsigned>(std::atoi(argv[3]))
                                                           : ParallelDeflater::DefaultThreads();
    fs::path dir = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / "tmckit_fbx_bench";
    fs::create_directories(dir);
    std::string ours = (dir / "ours.fbx").string(), peer = (dir / "assimp.fbx").string();

    FbxManager* manager = FbxManager::Create();
    manager->SetIOSettings(FbxIOSettings::Create(manager, IOSROOT));
    FbxScene* scene = FbxScene::Create(manager, "My Scene");
    auto t0 = Clock::now();
    Built built = BuildScene(scene, points, bones);
    auto t1 = Clock::now();
    double sceneRss = CurrentRssMiB();
    std::printf("scene: %d control points, %d triangles, %zu bones, built in %.2f s (resident %.0f MiB)\n",
                built.m_mesh->GetControlPointsCount(), built.m_mesh->GetPolygonCount(), built.m_bones.size(),
                Seconds(t0, t1), sceneRss);

    // Ours.
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    exporter->SetCompressionThreads(threads);
    auto w0 = Clock::now();
    bool ok = exporter->Initialize(ours.c_str(), -1, manager->GetIOSettings()) && exporter->Export(scene);
    auto w1 = Clock::now();
    double peakRss = PeakRssMiB();
    if (!ok) {
        std::printf("export failed: %s\n", exporter->GetStatus().GetErrorString());
        return 1;
    }
    const FbxEncodeStats st = exporter->GetWriteStats(); // a copy: the exporter dies with the manager
    double ourTime = Seconds(w0, w1);
    std::printf("ours:   %.3f s on %u threads, file %.1f MiB, arrays %.1f MiB raw (%llu arrays, %llu compressed)\n",
                ourTime, threads, MiB(double(st.m_fileSize)), MiB(double(st.m_arrayBytes)),
                static_cast<unsigned long long>(st.m_arrayCount), static_cast<unsigned long long>(st.m_compressedCount));
    std::printf("        peak memory %.0f MiB (scene alone %.0f MiB); budget 2 x file + arrays = %.0f MiB\n", peakRss,
                sceneRss, 2 * MiB(double(st.m_fileSize)) + MiB(double(st.m_arrayBytes)));

    // The floor: the same arrays, the same compressor and level, the same threads.
    FbxWriteOptions options = WriteOptionsOf(manager->GetIOSettings());
    std::vector<std::vector<std::uint8_t>> arrays;
    CollectArrays(BuildFbxDocument(*scene, ours, options), options.m_encode.m_minCompress, arrays);
    auto floorRun = [&](unsigned n) {
        ParallelDeflater deflater(options.m_encode.m_level, n);
        for (const auto& a : arrays) {
            const std::uint8_t* p = a.data();
            deflater.Add(a.size(), [p](std::size_t off, std::size_t len, std::uint8_t* dst) { std::memcpy(dst, p + off, len); });
        }
        std::size_t total = 0;
        auto f0 = Clock::now();
        deflater.Start();
        for (std::size_t k = 0; k < arrays.size(); ++k)
            total += deflater.Take(k, [](const std::uint8_t*, std::size_t) {});
        auto f1 = Clock::now();
        return std::make_pair(Seconds(f0, f1), total);
    };
    auto [floorTime, floorBytes] = floorRun(threads);
    auto [floor1Time, floor1Bytes] = floorRun(1);
    (void)floor1Bytes;
    arrays.clear();
    arrays.shrink_to_fit();
    std::printf("floor:  %.3f s on %u threads (%.3f s on 1), %.1f MiB compressed\n", floorTime, threads, floor1Time,
                MiB(double(floorBytes)));
    manager->Destroy();

    // The peer: Assimp reads our file (not timed), then its FBX exporter writes it.
    Assimp::Importer importer;
    const aiScene* as = importer.ReadFile(ours, 0);
    if (!as) {
        std::printf("assimp could not read our file: %s\n", importer.GetErrorString());
        return 1;
    }
    Assimp::Exporter aexporter;
    auto a0 = Clock::now();
    aiReturn rc = aexporter.Export(as, "fbx", peer);
    auto a1 = Clock::now();
    if (rc != aiReturn_SUCCESS) {
        std::printf("assimp export failed: %s\n", aexporter.GetErrorString());
        return 1;
    }
    double peerTime = Seconds(a0, a1);
    std::printf("assimp: %.3f s (its FBX exporter, binary 7.4), file %.1f MiB\n", peerTime,
                MiB(double(fs::file_size(peer))));

    double fileRatio = double(st.m_fileSize) / double(st.m_arrayBytes);
    double memBudget = 2 * MiB(double(st.m_fileSize)) + MiB(double(st.m_arrayBytes));
    std::printf("\ngoals: %.1fx faster than assimp (>= 5): %s\n", peerTime / ourTime, peerTime / ourTime >= 5 ? "met" : "NOT met");
    std::printf("       %.2fx the floor (<= 1.3): %s\n", ourTime / floorTime, ourTime / floorTime <= 1.3 ? "met" : "NOT met");
    std::printf("       file %.3f of the raw arrays (<= 0.333): %s\n", fileRatio, fileRatio <= 1.0 / 3 ? "met" : "NOT met");
    std::printf("       peak %.0f MiB of %.0f MiB allowed: %s\n", peakRss, memBudget, peakRss <= memBudget ? "met" : "NOT met");
    if (!std::getenv("TMCKIT_BENCH_KEEP")) {
        fs::remove(ours);
        fs::remove(peer);
    }
    return 0;
}
