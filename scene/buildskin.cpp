// BuildSkin: binds each exported subset to the bones. Every vertex's weights and palette bytes
// are read from the vertex data; a palette byte indexes the bone palette of the node that carries
// the geometry object, which names the bone. One list of influences per bone per subset.
//
// Like the meshes, the subsets' weights are read on several threads: which subsets are skinned is
// settled in subset order, every subset's weights are then counted per bone at once, and its
// skin and messages are made in subset order again, so the scene and the output do not depend on
// the threads. The weights themselves are not kept: a writer has them read again while it writes
// them.
#include <map>

#include "base/parallelfor.h"
#include "scene/phases.h"
#include "scene/vertexdecode.h"

namespace scene {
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
const std::vector<std::int32_t>* PaletteOf(const TmcModel& model, std::size_t geometryIndex, std::int32_t& node,
                                           std::int32_t& record)
{
    const auto& nodes = model.m_nodeLayer.m_nodeObjArr;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (std::size_t r = 0; r < nodes[n].m_objDataArr.size(); ++r) {
            const NodeObjData& data = nodes[n].m_objDataArr[r];
            if (data.m_objGeoIndex >= 0 && static_cast<std::size_t>(data.m_objGeoIndex) == geometryIndex) {
                node = static_cast<std::int32_t>(n);
                record = static_cast<std::int32_t>(r);
                return &data.m_boneIdArr;
            }
        }
    return nullptr;
}

// A skinned subset: where its weights lie, and what reading them gave.
struct SkinJob {
    const MeshData* m_data = nullptr;
    bool m_ff = false;
    std::size_t m_boneCount = 0;
    std::string m_name;            // the mesh's
    std::uint32_t m_vertexCount = 0; // the mesh's vertices
    const std::vector<std::int32_t>* m_palette = nullptr;
    SkinElements m_elements;
    SubsetVertices m_where;
    Diagnostics m_messages;
    // The bones in the order the vertices first name them (the order their clusters are made in),
    // and how many weights each one has.
    std::vector<std::int32_t> m_bones;
    std::vector<std::uint32_t> m_counts;
};

// Reads a subset's weights through a reader of its own, whose overrun mark no other thread
// touches: counts them per bone (the check, with its messages), or, when `points` is given,
// lists each bone's control points and weights in vertex order.
void ReadSkin(SkinJob& job, std::vector<Influences>* points)
{
    const ByteReader data = job.m_data->m_vertices.Detached();
    const SkinElements& e = job.m_elements;
    const SubsetVertices& where = job.m_where;
    const std::vector<std::int32_t>& palette = *job.m_palette;
    const bool check = points == nullptr;
    std::vector<std::int32_t> slotOfBone(job.m_boneCount, -1);
    job.m_bones.clear();
    job.m_counts.clear();
    bool outside = false;
    // The mesh has a vertex for every vertex that lay inside the data.
    const auto count = static_cast<std::int32_t>(job.m_vertexCount);
    const VertexFormat* weightFormat = FindVertexFormat(kUsageWeight, e.m_weight->m_type, job.m_ff);
    const VertexFormat* paletteFormat =
        FindVertexFormat(kUsagePalette, e.m_palette ? e.m_palette->m_type : 0, job.m_ff);
    for (std::int32_t v = 0; v < count; ++v) {
        const std::uint64_t at = where.m_first + std::uint64_t(v) * where.m_stride;
        VertexWeights weights;
        if (!ReadWeights(data, at + e.m_weight->m_offset, weightFormat, e.m_weightElements, weights) && check)
            job.m_messages.Warning(DiagCode::kUnknownWeightType, job.m_name, "WARNING!! Unknown weight type 0x%08x",
                                   e.m_weight->m_type);
        if (weights.m_count > 4 && check)
            job.m_messages.Warning(DiagCode::kWeightCount, job.m_name, "Warning!! weightCount = %u", weights.m_count);
        std::array<std::uint8_t, 16> slots {};
        std::uint32_t paletteType = e.m_palette ? e.m_palette->m_type : 0;
        std::uint64_t palettePos = at + (e.m_palette ? (e.m_palette->m_offset & 0xFFFFu) : 0);
        if (!ReadPaletteSlots(data, palettePos, paletteFormat, e.m_weightElements, weights, slots) && check)
            job.m_messages.Warning(DiagCode::kUnknownPaletteType, job.m_name, "WARNING!! Unknown boneIdRef type 0x%08x",
                                   paletteType);
        for (std::uint32_t k = 0; k < weights.m_count; ++k) {
            // A slot past the palette, or a palette entry that names no bone node, in a damaged
            // file binds nothing.
            std::int32_t bone = slots[k] < palette.size() ? palette[slots[k]] : -1;
            if (bone < 0 || static_cast<std::size_t>(bone) >= job.m_boneCount) {
                outside = true;
                continue;
            }
            std::int32_t& slot = slotOfBone[static_cast<std::size_t>(bone)];
            if (slot < 0) {
                slot = static_cast<std::int32_t>(job.m_bones.size());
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
        job.m_messages.Warning(DiagCode::kPaletteSlot, job.m_name,
                               "Warning!! Mesh %s has weights whose palette slot names no bone; they are left out.",
                               job.m_name.c_str());
    if (data.Overrun())
        job.m_messages.Warning(
            DiagCode::kVertexOverrun, job.m_name,
            "Warning!! Mesh %s reads weights past the end of its vertex data; the missing bytes were read as zero.",
            job.m_name.c_str());
}

// Makes a skin's influences (when a writer asks for them): one list per bone, in the skin's order.
void MakeInfluences(SkinJob job, std::vector<Influences>& out)
{
    out.clear();
    ReadSkin(job, &out);
    job.m_data->Evict(job.m_data->m_vertices, job.m_where.m_first, std::uint64_t(job.m_vertexCount) * job.m_where.m_stride);
}

} // namespace

void BuildSkin(const TmcModel& model, const MeshData& data, unsigned threads, Scene& out, Diagnostics& diagnostics)
{
    const bool ff = IsFfFile(model);
    std::map<std::uint32_t, std::uint32_t> meshOf;
    for (std::size_t m = 0; m < out.m_meshes.size(); ++m)
        meshOf[MeshKey(out.m_meshes[m].m_geometry, out.m_meshes[m].m_subset)] = static_cast<std::uint32_t>(m);
    std::vector<SkinJob> jobs;
    std::vector<std::uint32_t> jobMeshes;
    std::vector<std::pair<std::int32_t, std::int32_t>> jobPalettes;
    for (std::size_t i = 0; i < model.m_mdlGeoArr.size(); ++i) {
        const ObjGeo& object = model.m_mdlGeoArr[i];
        std::int32_t paletteNode = -1, paletteRecord = -1;
        const std::vector<std::int32_t>* palette = PaletteOf(model, i, paletteNode, paletteRecord);
        if (!palette)
            continue;
        for (std::size_t j = 0; j < object.m_subsetArr.size(); ++j) {
            auto found = meshOf.find(MeshKey(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)));
            if (found == meshOf.end())
                continue;
            const Subset& subset = object.m_subsetArr[j];
            const VertexDecl* decl = DeclOf(object, subset);
            const SkinElements e = decl ? ScanSkinElements(*decl) : SkinElements();
            // A subset without weights ends the skinning of its object.
            if (!decl || decl->m_elementArr.empty() || !e.m_weight)
                break;
            SkinJob job;
            if (!LocateVertices(model, data, *decl, subset, job.m_where))
                continue;
            const Mesh& mesh = out.m_meshes[found->second];
            job.m_data = &data;
            job.m_ff = ff;
            job.m_boneCount = out.m_bones.size();
            job.m_name = mesh.m_name;
            job.m_vertexCount = mesh.m_vertexCount;
            job.m_palette = palette;
            job.m_elements = e;
            jobs.push_back(std::move(job));
            jobMeshes.push_back(found->second);
            jobPalettes.push_back({paletteNode, paletteRecord});
        }
    }

    ParallelFor(jobs.size(), DecodeThreadsOf(threads), [&](std::size_t k) { ReadSkin(jobs[k], nullptr); });

    for (std::size_t k = 0; k < jobs.size(); ++k) {
        SkinJob& job = jobs[k];
        diagnostics.Append(job.m_messages);
        job.m_messages = Diagnostics();
        Skin& skin = out.m_skins.emplace_back();
        skin.m_mesh = jobMeshes[k];
        skin.m_paletteNode = jobPalettes[k].first;
        skin.m_paletteRecord = jobPalettes[k].second;
        skin.m_bones = job.m_bones;
        skin.m_counts = job.m_counts;
        // The weights are read again when a writer writes them.
        skin.m_make = [job](std::vector<Influences>& influences) { MakeInfluences(job, influences); };
    }
}

} // namespace scene
