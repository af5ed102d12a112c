// BuildSkin: binds each exported subset to the bone nodes. Every vertex's weights and palette
// bytes are read from the vertex data; a palette byte indexes the bone palette of the node that
// carries the geometry object, which names the bone. One cluster per bone per subset.
//
// Like the meshes, the subsets' weights are read on several threads: which subsets are skinned is
// settled in subset order, every subset's weights are then counted per bone at once, and its
// clusters, skin and messages are made in subset order again, so the FBX bytes and the output do
// not depend on the threads. The weights themselves are not kept: the writer has them read again
// while it writes the clusters (fbxondemand.h).
#include "fbx/gmd2fbx.h"

#include "app/print.h"
#include "fbx/parallelfor.h"
#include "fbx/printnote.h"
#include "fbx/vertexdecode.h"

namespace {

// The declaration's first weight and first palette element, and how many weight elements it has.
struct SkinElements {
    const VertexElement* m_weight = nullptr;
    const VertexElement* m_palette = nullptr;
    std::uint32_t m_weightElements = 0;
};

SkinElements ScanSkinElements(const VertexDecl& decl)
{
    SkinElements e;
    for (const VertexElement& element : decl.m_elementArr) {
        if (element.m_usage == kUsageWeight) {
            if (!e.m_weight)
                e.m_weight = &element;
            ++e.m_weightElements;
        } else if (element.m_usage == kUsagePalette && !e.m_palette) {
            e.m_palette = &element;
        }
    }
    return e;
}

// The palette of the first node holding a record for the geometry object at `geometryIndex`
// (its position, not its m_index), or null.
const std::vector<std::int32_t>* PaletteOf(const GmdModel& model, std::size_t geometryIndex)
{
    for (const NodeObj& node : model.m_nodeLayer.m_nodeObjArr)
        for (const NodeObjData& data : node.m_objDataArr)
            if (data.m_objGeoIndex >= 0 && static_cast<std::size_t>(data.m_objGeoIndex) == geometryIndex)
                return &data.m_boneIdArr;
    return nullptr;
}

// A skinned subset: where its weights lie, and what reading them gave.
struct SkinJob {
    const MeshData* m_data = nullptr;
    bool m_ff = false;
    std::size_t m_boneCount = 0;
    FbxMesh* m_mesh = nullptr;
    const std::vector<std::int32_t>* m_palette = nullptr;
    SkinElements m_elements;
    SubsetVertices m_where;
    std::string m_messages;
    // The bones in the order the vertices first name them (the order their clusters are made in),
    // and how many weights each one has.
    std::vector<std::int32_t> m_bones;
    std::vector<int> m_counts;
};

// Reads a subset's weights through a reader of its own, whose overrun mark no other thread
// touches: counts them per bone (the check, with its messages), or, when `points` is given,
// lists each bone's control points and weights in vertex order.
void ReadSkin(SkinJob& job, std::vector<std::vector<std::pair<int, float>>>* points)
{
    const ByteReader data = job.m_data->m_vertices.Detached();
    const SkinElements& e = job.m_elements;
    const SubsetVertices& where = job.m_where;
    const std::vector<std::int32_t>& palette = *job.m_palette;
    const bool check = points == nullptr;
    std::vector<int> slotOfBone(job.m_boneCount, -1);
    job.m_bones.clear();
    job.m_counts.clear();
    bool outside = false;
    // The mesh has a control point for every vertex that lay inside the data.
    const int count = job.m_mesh->GetControlPointsCount();
    for (int v = 0; v < count; ++v) {
        const std::uint64_t at = where.m_first + std::uint64_t(v) * where.m_stride;
        VertexWeights weights;
        if (!ReadWeights(data, at + e.m_weight->m_offset, job.m_ff, e.m_weight->m_type, e.m_weightElements, weights) &&
            check)
            Note(job.m_messages, "WARNING!! Unknown weight type 0x%08x\n", e.m_weight->m_type);
        if (weights.m_count > 4 && check)
            Note(job.m_messages, "Warning!! weightCount = %u\n", weights.m_count);
        std::array<std::uint8_t, 16> slots {};
        std::uint32_t paletteType = e.m_palette ? e.m_palette->m_type : 0;
        std::uint64_t palettePos = at + (e.m_palette ? (e.m_palette->m_offset & 0xFFFFu) : 0);
        if (!ReadPaletteSlots(data, palettePos, paletteType, e.m_weightElements, weights, slots) && check)
            Note(job.m_messages, "WARNING!! Unknown boneIdRef type 0x%08x\n", paletteType);
        for (std::uint32_t k = 0; k < weights.m_count; ++k) {
            // A slot past the palette, or a palette entry that names no bone node, in a damaged
            // file binds nothing.
            std::int32_t bone = slots[k] < palette.size() ? palette[slots[k]] : -1;
            if (bone < 0 || static_cast<std::size_t>(bone) >= job.m_boneCount) {
                outside = true;
                continue;
            }
            int& slot = slotOfBone[static_cast<std::size_t>(bone)];
            if (slot < 0) {
                slot = static_cast<int>(job.m_bones.size());
                job.m_bones.push_back(bone);
                job.m_counts.push_back(0);
                if (points)
                    points->emplace_back();
            }
            ++job.m_counts[static_cast<std::size_t>(slot)];
            if (points)
                (*points)[static_cast<std::size_t>(slot)].emplace_back(v, weights.m_weights[k]);
        }
    }
    if (!check)
        return;
    if (outside)
        Note(job.m_messages, "Warning!! Mesh %s has weights whose palette slot names no bone; they are left out.\n",
             job.m_mesh->GetName());
    if (data.Overrun())
        Note(job.m_messages,
             "Warning!! Mesh %s reads weights past the end of its vertex data; the missing bytes were read as zero.\n",
             job.m_mesh->GetName());
}

// Makes the indices and weights of a skin's clusters (when the writer reads them); clusters[s]
// is the cluster of the s-th bone the vertices name.
void MakeSkin(SkinJob job, const std::vector<FbxCluster*>& clusters)
{
    std::vector<std::vector<std::pair<int, float>>> points;
    ReadSkin(job, &points);
    job.m_data->Evict(job.m_data->m_vertices, job.m_where.m_first,
                      std::uint64_t(job.m_mesh->GetControlPointsCount()) * job.m_where.m_stride);
    for (std::size_t s = 0; s < clusters.size() && s < points.size(); ++s) {
        clusters[s]->ReserveControlPoints(static_cast<int>(points[s].size()));
        for (const auto& [point, weight] : points[s])
            clusters[s]->AddControlPointIndex(point, static_cast<double>(weight));
    }
}

} // namespace

void Gmd2Fbx::BuildSkin(const GmdModel& model, const std::vector<FbxNode*>& boneNodes, const MeshMap& meshMap)
{
    const bool ff = IsFfFile(model);
    std::vector<SkinJob> jobs;
    for (std::size_t i = 0; i < model.m_mdlGeoArr.size(); ++i) {
        const ObjGeo& object = model.m_mdlGeoArr[i];
        const std::vector<std::int32_t>* palette = PaletteOf(model, i);
        if (!palette)
            continue;
        for (std::size_t j = 0; j < object.m_subsetArr.size(); ++j) {
            auto found = meshMap.find(MeshKey(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)));
            if (found == meshMap.end())
                continue;
            const Subset& subset = object.m_subsetArr[j];
            const VertexDecl* decl = DeclOf(object, subset);
            const SkinElements e = decl ? ScanSkinElements(*decl) : SkinElements();
            // A subset without weights ends the skinning of its object.
            if (!decl || decl->m_elementArr.empty() || !e.m_weight)
                break;
            SkinJob job;
            if (!LocateVertices(model, m_dataFile, *decl, subset, job.m_where))
                continue;
            job.m_data = &m_dataFile;
            job.m_ff = ff;
            job.m_boneCount = boneNodes.size();
            job.m_mesh = found->second;
            job.m_palette = palette;
            job.m_elements = e;
            jobs.push_back(std::move(job));
        }
    }

    ParallelFor(jobs.size(), DecodeThreads(), [&](std::size_t k) { ReadSkin(jobs[k], nullptr); });

    for (SkinJob& job : jobs) {
        if (!job.m_messages.empty())
            Print("%s", job.m_messages.c_str());
        std::string().swap(job.m_messages);
        std::map<std::int32_t, FbxCluster*> clusters;
        std::vector<FbxCluster*> bySlot;
        for (std::size_t b = 0; b < job.m_bones.size(); ++b) {
            const std::int32_t bone = job.m_bones[b];
            FbxCluster* cluster = FbxCluster::Create(m_scene, "");
            cluster->SetLink(boneNodes[static_cast<std::size_t>(bone)]);
            cluster->SetLinkMode(FbxCluster::eNormalize);
            FbxAMatrix identity;
            identity.SetIdentity();
            cluster->SetTransformMatrix(identity);
            cluster->DeclareControlPointCount(job.m_counts[b]);
            clusters[bone] = cluster;
            bySlot.push_back(cluster);
        }
        FbxSkin* skin = FbxSkin::Create(m_scene, "");
        for (auto& [bone, cluster] : clusters) {
            cluster->SetTransformLinkMatrix(
                boneNodes[bone]->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot));
            skin->AddCluster(cluster);
        }
        // The weights are read again when the writer writes them.
        skin->SetArraysOnDemand([job, bySlot](FbxSkin&) { MakeSkin(job, bySlot); });
        job.m_mesh->AddDeformer(skin);
    }
}
