// BuildSkin: binds each exported subset to the bone nodes. Every vertex's weights and palette
// bytes are read from the vertex data; a palette byte indexes the bone palette of the node that
// carries the geometry object, which names the bone. One cluster per bone per subset.
#include "fbx/gmd2fbx.h"

#include "app/print.h"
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

} // namespace

void Gmd2Fbx::BuildSkin(const GmdModel& model, const std::vector<FbxNode*>& boneNodes, const MeshMap& meshMap)
{
    const bool ff = IsFfFile(model);
    for (std::size_t i = 0; i < model.m_mdlGeoArr.size(); ++i) {
        const ObjGeo& object = model.m_mdlGeoArr[i];
        const std::vector<std::int32_t>* palette = PaletteOf(model, i);
        if (!palette)
            continue;
        for (std::size_t j = 0; j < object.m_subsetArr.size(); ++j) {
            auto found = meshMap.find(MeshKey(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)));
            if (found == meshMap.end())
                continue;
            FbxMesh* mesh = found->second;
            const Subset& subset = object.m_subsetArr[j];
            const VertexDecl* decl = DeclOf(object, subset);
            const SkinElements e = decl ? ScanSkinElements(*decl) : SkinElements();
            // A subset without weights ends the skinning of its object.
            if (!decl || decl->m_elementArr.empty() || !e.m_weight)
                break;
            SubsetVertices where;
            if (!LocateVertices(model, m_dataFile, *decl, subset, where))
                continue;

            const ByteReader& data = m_dataFile.m_vertices;
            data.ClearOverrun();
            bool outside = false;
            std::map<std::int32_t, FbxCluster*> clusters;
            // The mesh has a control point for every vertex that lay inside the data.
            const int count = mesh->GetControlPointsCount();
            for (int v = 0; v < count; ++v) {
                const std::uint64_t at = where.m_first + std::uint64_t(v) * where.m_stride;
                VertexWeights weights;
                if (!ReadWeights(data, at + e.m_weight->m_offset, ff, e.m_weight->m_type, e.m_weightElements, weights))
                    Print("WARNING!! Unknown weight type 0x%08x\n", e.m_weight->m_type);
                if (weights.m_count > 4)
                    Print("Warning!! weightCount = %u\n", weights.m_count);
                std::array<std::uint8_t, 16> slots {};
                std::uint32_t paletteType = e.m_palette ? e.m_palette->m_type : 0;
                std::uint64_t palettePos = at + (e.m_palette ? (e.m_palette->m_offset & 0xFFFFu) : 0);
                if (!ReadPaletteSlots(data, palettePos, paletteType, e.m_weightElements, weights, slots))
                    Print("WARNING!! Unknown boneIdRef type 0x%08x\n", paletteType);
                for (std::uint32_t k = 0; k < weights.m_count; ++k) {
                    // A slot past the palette, or a palette entry that names no bone node, in
                    // a damaged file binds nothing.
                    std::int32_t bone = slots[k] < palette->size() ? (*palette)[slots[k]] : -1;
                    if (bone < 0 || static_cast<std::size_t>(bone) >= boneNodes.size()) {
                        outside = true;
                        continue;
                    }
                    FbxCluster*& cluster = clusters[bone];
                    if (!cluster) {
                        cluster = FbxCluster::Create(m_scene, "");
                        cluster->SetLink(boneNodes[bone]);
                        cluster->SetLinkMode(FbxCluster::eNormalize);
                        FbxAMatrix identity;
                        identity.SetIdentity();
                        cluster->SetTransformMatrix(identity);
                    }
                    cluster->AddControlPointIndex(v, static_cast<double>(weights.m_weights[k]));
                }
            }
            if (outside)
                Print("Warning!! Mesh %s has weights whose palette slot names no bone; they are left out.\n",
                      mesh->GetName());
            if (data.Overrun())
                Print("Warning!! Mesh %s reads weights past the end of its vertex data; the missing bytes were read as zero.\n",
                      mesh->GetName());

            FbxSkin* skin = FbxSkin::Create(m_scene, "");
            for (auto& [bone, cluster] : clusters) {
                cluster->SetTransformLinkMatrix(
                    boneNodes[bone]->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot));
                skin->AddCluster(cluster);
            }
            mesh->AddDeformer(skin);
        }
    }
}
