// BuildMeshes: one mesh per subset of every geometry object, with a vertex per vertex of the
// data, per-vertex normals, tangents and texture coordinates, the subset's triangles and its
// material. Vertices are decoded from the data bytes read once per conversion (MeshData).
//
// A mesh's values are not kept: the mesh holds what they are made from, and a writer has them
// made while it writes them, so a large model's values are never all in memory. The subsets are
// planned and checked in three steps: in subset order, every subset's checks and reuse allowances
// (shared out in that order); then, on several threads, the triangles of every subset (how many
// lie inside the mesh) and whether its vertices read past the data; then the messages and the
// meshes' counts, again in subset order. The scene and the output are the same whatever the
// number of threads.
#include <map>

#include <algorithm>
#include <thread>

#include <glm/mat4x4.hpp>

#include "base/paths.h"
#include "base/parallelfor.h"
#include "base/threads.h"
#include "scene/phases.h"
#include "scene/vertexdecode.h"

namespace scene {
namespace {

// The elements of a declaration that the mesh export reads; a later element of a kind
// replaces an earlier one.
struct MeshElements {
    const VertexElement* m_position = nullptr;
    bool m_hasWeight = false;
    const VertexElement* m_normal = nullptr;
    const VertexElement* m_uv0 = nullptr;
    const VertexElement* m_uv1 = nullptr;
    const VertexElement* m_tangent = nullptr;
};

MeshElements ScanElements(const VertexDecl& decl)
{
    MeshElements e;
    for (const VertexElement& element : decl.m_elementArr) {
        switch (element.m_usage) {
        case kUsagePosition: e.m_position = &element; break;
        case kUsageWeight: e.m_hasWeight = true; break;
        case kUsageNormal: e.m_normal = &element; break;
        case kUsageTexCoord: (element.m_usageIndex == 0 ? e.m_uv0 : e.m_uv1) = &element; break;
        case kUsageTangent: e.m_tangent = &element; break;
        // The second tangent usage counts only when no tangent came before it.
        case kUsageTangentAlt: if (!e.m_tangent) e.m_tangent = &element; break;
        default: break;
        }
    }
    return e;
}

// Normal, tangent and texture coordinate elements address only the low 16 bits of their offset.
std::uint64_t Low16(const VertexElement& element) { return element.m_offset & 0xFFFFu; }

// What the values of a planned mesh are made from, kept with the mesh: a writer has them made
// (on one of its threads) when it reads them, so a mesh's values are in memory only while they
// are written.
struct MeshSource {
    const MeshData* m_data = nullptr; // the vertex and index bytes
    glm::mat4 m_matrix {1.0f};
    MeshElements m_elements;
    const VertexFormat* m_normalFormat = nullptr;  // of the normal element; nullptr: none, or unknown
    const VertexFormat* m_tangentFormat = nullptr; // of the tangent element
    bool m_ff = false;
    bool m_strips = true;
    SubsetVertices m_where;        // m_count: the vertices granted
    bool m_unknownUv = false;      // the first texture coordinates have a type no family knows
    std::array<bool, kUvSetCount> m_uvSets {}; // DiffuseUV, NomalUV, DiffuseUV2, NomalUV2 (those made)

    bool m_hasTriangles = false;
    std::uint64_t m_indexFirst = 0;
    std::uint32_t m_indexCount = 0;
    bool m_indicesCut = false;     // the data holds fewer indices than the subset's count
    std::uint16_t m_baseVertex = 0;
};

// A subset's mesh as planned in subset order and checked on a worker thread, with the messages
// that belong to it. A subset that gets no mesh keeps only its messages.
struct SubsetJob {
    Diagnostics m_before;          // messages up to the decode of the vertices
    bool m_made = false;           // the subset gets a mesh
    Mesh m_mesh;
    MeshSource m_source;
    Diagnostics m_beforePolygons;  // messages of the index buffer and its allowance

    // Results of the check.
    bool m_unknownNormal = false;
    bool m_vertexOverrun = false;
    std::uint32_t m_triangles = 0; // triangles inside the mesh
    bool m_outside = false;
    bool m_indexOverrun = false;
    bool m_looksLikeStrips = false; // read as lists, its indices are not whole triangles or hold restarts
};

// A subset's mesh, planned: checks, the vertex allowance, and what the mesh holds; what its values
// are made from goes to the job. False when the mesh cannot be made.
bool BuildMesh(MeshData& dataFile, const TmcModel& model, const std::string& objectName, const glm::mat4& matrix,
               const Subset& subset, const VertexDecl& decl, std::uint32_t geometryIndex, std::uint32_t subsetIndex,
               SubsetJob& job)
{
    MeshSource& src = job.m_source;
    src.m_matrix = matrix;
    src.m_ff = IsFfFile(model);
    const MeshElements e = ScanElements(decl);
    src.m_elements = e;
    if (e.m_normal)
        src.m_normalFormat = FindVertexFormat(kUsageNormal, e.m_normal->m_type, src.m_ff);
    if (e.m_tangent)
        src.m_tangentFormat = FindVertexFormat(kUsageTangent, e.m_tangent->m_type, src.m_ff);
    Mesh& mesh = job.m_mesh;
    auto use = [&](const VertexElement* element, bool low16) {
        Mesh::ElementUse u;
        if (element) {
            u.m_index = static_cast<std::int32_t>(element - decl.m_elementArr.data());
            u.m_offset = low16 ? static_cast<std::uint32_t>(Low16(*element)) : element->m_offset;
        }
        return u;
    };
    mesh.m_position = use(e.m_position, false);
    mesh.m_normal = use(e.m_normal, true);
    mesh.m_tangent = use(e.m_tangent, true);
    mesh.m_uv0 = use(e.m_uv0, true);
    mesh.m_uv1 = use(e.m_uv1, true);
    mesh.m_name = FormatString("%s_%02d_%02d", objectName.c_str(), static_cast<int>(geometryIndex),
                               static_cast<int>(subsetIndex)).substr(0, 127);
    std::uint32_t posType = e.m_position ? e.m_position->m_type : 0;
    if (!IsAcceptedPositionType(src.m_ff, posType)) {
        job.m_before.Error(DiagCode::kElement, mesh.m_name, "ERROR!! posType = %u in mesh %s; it gets no mesh.", posType,
                           mesh.m_name.c_str());
        return false;
    }
    if (!e.m_hasWeight)
        job.m_before.Warning(DiagCode::kMesh, objectName,
                             "Warning!! Weight not found in vertex, objGeoIndex = %u, subsetIndex = %u, mesh: %s",
                             geometryIndex, subsetIndex, objectName.c_str());

    mesh.m_geometry = geometryIndex;
    mesh.m_subset = subsetIndex;
    mesh.m_matrix = matrix;
    const char* name = mesh.m_name.c_str();
    SubsetVertices& where = src.m_where;
    src.m_data = &dataFile;
    if (!LocateVertices(model, dataFile, decl, subset, where)) {
        job.m_before.Warning(DiagCode::kReference, name,
                             "Warning!! Mesh %s names vertex buffer %u, which does not exist; it gets no mesh.", name,
                             decl.m_vtxBufferIndex);
        return false;
    }
    if (where.m_count < subset.m_vertexCount)
        job.m_before.Warning(DiagCode::kVertexOverrun, name,
                             "Warning!! Only %u of the %u vertices of mesh %s lie inside the data file; the mesh keeps those.",
                             where.m_count, subset.m_vertexCount, name);
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(dataFile.m_vertexBudget, where.m_count, where.m_stride));
    if (granted < where.m_count) {
        job.m_before.Warning(DiagCode::kDataReused, name,
                             "Warning!! Mesh %s reuses vertex data already decoded many times over; it keeps %u of its %u vertices.",
                             name, granted, where.m_count);
        where.m_count = granted;
    }

    const int count = static_cast<int>(where.m_count);
    src.m_uvSets[kDiffuseUv] = true;
    src.m_unknownUv = e.m_uv0 && !IsHalfPairUvType(e.m_uv0->m_type);
    // The further sets exist only when a vertex fills them, and then every vertex does.
    if (count > 0) {
        if (e.m_uv0 && HasSecondUvPair(e.m_uv0->m_type))
            src.m_uvSets[kNormalUv] = true;
        if (e.m_uv1 && IsHalfPairUvType(e.m_uv1->m_type)) {
            src.m_uvSets[kDiffuseUv2] = true;
            if (HasSecondUvPair(e.m_uv1->m_type))
                src.m_uvSets[kNormalUv2] = true;
        }
    }
    mesh.m_hasNormal = e.m_normal != nullptr;
    mesh.m_hasTangent = e.m_tangent != nullptr;
    mesh.m_uvSets = src.m_uvSets;
    mesh.m_hasUv = src.m_uvSets;
    // Without texture coordinates of a known type the diffuse set holds a constant.
    mesh.m_hasUv[kDiffuseUv] = e.m_uv0 && !src.m_unknownUv;
    return true;
}

// A mesh's triangles, planned: the index buffer, the indices inside the data and the index
// allowance (the triangles themselves are made with the mesh's other values).
void BuildPolygons(MeshData& dataFile, const TmcModel& model, const Subset& subset, const VertexDecl& decl,
                   SubsetJob& job)
{
    if (subset.m_indexCount == 0)
        return;
    const char* name = job.m_mesh.m_name.c_str();
    const BufferInfo* buffer = BufferOf(model.m_idxLayer.m_bufferArr, decl.m_idxBufferIndex);
    if (!buffer) {
        job.m_beforePolygons.Warning(DiagCode::kReference, name,
                                     "Warning!! Mesh %s names index buffer %u, which does not exist; it gets no triangles.",
                                     name, decl.m_idxBufferIndex);
        return;
    }
    const ByteReader& data = dataFile.m_indices;
    std::uint64_t start = std::uint64_t(buffer->m_offset) + model.m_idxBlockOffset;
    std::uint64_t first = start >= dataFile.m_idxOrigin ? start - dataFile.m_idxOrigin : data.Size();
    first += std::uint64_t(subset.m_startIndex) * 2;
    // A damaged count cannot make more windows than there are indices in the data.
    std::uint32_t indexCount = static_cast<std::uint32_t>(data.Fit(first, subset.m_indexCount, 2));
    job.m_source.m_indicesCut = indexCount < subset.m_indexCount;
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(dataFile.m_indexBudget, indexCount, 2));
    if (granted < indexCount) {
        job.m_beforePolygons.Warning(DiagCode::kDataReused, name,
                                     "Warning!! Mesh %s reuses index data already decoded many times over; it keeps %u of its %u indices.",
                                     name, granted, indexCount);
        indexCount = granted;
    }
    MeshSource& src = job.m_source;
    src.m_hasTriangles = true;
    src.m_indexFirst = first;
    src.m_indexCount = indexCount;
    src.m_baseVertex = static_cast<std::uint16_t>(subset.m_baseVertex);
}

// One vertex's values.
struct VertexValues {
    glm::vec4 m_position;
    glm::vec3 m_normal;
    glm::vec4 m_tangent;
    glm::vec2 m_uv[kUvSetCount];
};

// Decodes vertex v of a planned mesh; false when its normal has a type the family does not know.
bool DecodeVertex(const ByteReader& data, const MeshSource& src, int v, VertexValues& out)
{
    const MeshElements& e = src.m_elements;
    const std::uint64_t at = src.m_where.m_first + std::uint64_t(v) * src.m_where.m_stride;
    out.m_position = src.m_matrix * glm::vec4(ReadPosition(data, at + e.m_position->m_offset), 1.0f);
    bool known = true;
    out.m_normal = glm::vec3(0.0f, 0.0f, 1.0f);
    if (e.m_normal && !DecodeNormal(data, at + Low16(*e.m_normal), src.m_normalFormat, out.m_normal))
        known = false;
    out.m_tangent = glm::vec4(1.0f);
    if (e.m_tangent)
        out.m_tangent = DecodeTangent(data, at + Low16(*e.m_tangent), *src.m_tangentFormat);
    out.m_uv[kDiffuseUv] = glm::vec2(1.0f, 1.0f);
    if (e.m_uv0)
        out.m_uv[kDiffuseUv] = src.m_unknownUv ? glm::vec2(0.0f) : ReadUvPair(data, at + Low16(*e.m_uv0), false);
    auto put = [&](int set, std::uint64_t pos) {
        if (src.m_uvSets[set])
            out.m_uv[set] = ReadUvPair(data, pos, false);
    };
    if (e.m_uv0)
        put(kNormalUv, at + Low16(*e.m_uv0) + 4);
    if (e.m_uv1) {
        put(kDiffuseUv2, at + Low16(*e.m_uv1));
        put(kNormalUv2, at + Low16(*e.m_uv1) + 4);
    }
    return known;
}

// The triangles of a planned mesh that name only vertices it has (the others would point outside
// the mesh). Reads through a reader of its own, whose overrun mark no other thread touches.
void DecodeMeshTriangles(const MeshSource& src, std::vector<Triangle>& out, bool& outside, bool& overrun)
{
    out.clear();
    outside = false;
    overrun = false;
    if (!src.m_hasTriangles)
        return;
    const ByteReader data = src.m_data->m_indices.Detached();
    if (src.m_indicesCut)
        data.MarkOverrun();
    DecodeTriangles(data, src.m_indexFirst, src.m_indexCount, src.m_baseVertex, src.m_strips, out);
    const std::uint32_t points = src.m_where.m_count;
    std::size_t kept = 0;
    for (const Triangle& t : out) {
        if (t[0] >= points || t[1] >= points || t[2] >= points) {
            outside = true;
            continue;
        }
        out[kept++] = t;
    }
    out.resize(kept);
    overrun = data.Overrun();
}

// Read as lists, a subset whose index count is not a multiple of 3, or whose indices hold the
// strips' restart 0xFFFF, is most likely stored as strips.
bool LooksLikeStrips(const MeshSource& src)
{
    if (src.m_indexCount % 3 != 0)
        return true;
    const ByteReader data = src.m_data->m_indices.Detached();
    for (std::uint64_t k = 0; k < src.m_indexCount; ++k)
        if (data.U16(src.m_indexFirst + 2 * k) == 0xFFFFu)
            return true;
    return false;
}

// The checks of a planned mesh, and how many triangles it has. The vertices' reads lie further
// into the data with every vertex, so the last vertex reads past the end of the data when any
// does; a normal type is known or not whatever the vertex.
void CheckMesh(SubsetJob& job)
{
    const MeshSource& src = job.m_source;
    const int count = static_cast<int>(src.m_where.m_count);
    if (count > 0) {
        const ByteReader data = src.m_data->m_vertices.Detached();
        VertexValues values;
        job.m_unknownNormal = !DecodeVertex(data, src, 0, values);
        DecodeVertex(data, src, count - 1, values);
        job.m_vertexOverrun = data.Overrun();
    }
    std::vector<Triangle> triangles;
    DecodeMeshTriangles(src, triangles, job.m_outside, job.m_indexOverrun);
    job.m_triangles = static_cast<std::uint32_t>(triangles.size());
    job.m_looksLikeStrips = !src.m_strips && src.m_hasTriangles && LooksLikeStrips(src);
}

// Makes a planned mesh's values (when a writer asks for them).
void MakeValues(const MeshSource& src, MeshValues& out)
{
    const ByteReader data = src.m_data->m_vertices.Detached();
    const std::size_t count = src.m_where.m_count;
    out.m_positions.resize(count);
    out.m_normals.resize(count);
    out.m_tangents.resize(count);
    for (int set = 0; set < kUvSetCount; ++set)
        out.m_uvs[static_cast<std::size_t>(set)].resize(src.m_uvSets[set] ? count : 0);
    VertexValues values;
    for (std::size_t v = 0; v < count; ++v) {
        DecodeVertex(data, src, static_cast<int>(v), values);
        out.m_positions[v] = glm::vec3(values.m_position);
        out.m_normals[v] = values.m_normal;
        out.m_tangents[v] = values.m_tangent;
        for (int set = 0; set < kUvSetCount; ++set)
            if (src.m_uvSets[set])
                out.m_uvs[static_cast<std::size_t>(set)][v] = values.m_uv[set];
    }
    bool outside = false, overrun = false;
    DecodeMeshTriangles(src, out.m_triangles, outside, overrun);
    // This mesh's data bytes are not needed again until its skin is written.
    src.m_data->Evict(src.m_data->m_vertices, src.m_where.m_first, std::uint64_t(count) * src.m_where.m_stride);
    if (src.m_hasTriangles)
        src.m_data->Evict(src.m_data->m_indices, src.m_indexFirst, std::uint64_t(src.m_indexCount) * 2);
}

// The messages of a subset, in the order a one-by-one conversion reports them.
void ReportJob(const SubsetJob& job, Diagnostics& diagnostics)
{
    diagnostics.Append(job.m_before);
    if (!job.m_made)
        return;
    const char* name = job.m_mesh.m_name.c_str();
    const MeshElements& e = job.m_source.m_elements;
    const bool unknownUv = job.m_source.m_unknownUv;
    if (job.m_unknownNormal || unknownUv) {
        for (std::uint32_t v = 0; v < job.m_source.m_where.m_count; ++v) {
            if (job.m_unknownNormal)
                diagnostics.Warning(DiagCode::kUnknownNormalType, name, "WARNING!! Unknown normal type 0x%08x, %s",
                                    e.m_normal->m_type, name);
            if (unknownUv)
                diagnostics.Warning(DiagCode::kUnknownUvType, name, "WARNING!! Unknown UV type 0x%08x",
                                    e.m_uv0->m_type);
        }
    }
    if (job.m_vertexOverrun)
        diagnostics.Warning(DiagCode::kVertexOverrun, name,
                            "Warning!! Mesh %s reads past the end of its vertex data; the missing bytes were read as zero.",
                            name);
    diagnostics.Append(job.m_beforePolygons);
    if (job.m_outside)
        diagnostics.Warning(DiagCode::kTriangleVertex, name,
                            "Warning!! Mesh %s has triangles with vertices outside its %d vertices; they are left out.",
                            name, static_cast<int>(job.m_source.m_where.m_count));
    if (job.m_indexOverrun)
        diagnostics.Warning(DiagCode::kIndexOverrun, name,
                            "Warning!! Mesh %s reads past the end of its index data; the missing indices were read as zero.",
                            name);
    if (job.m_looksLikeStrips)
        diagnostics.Warning(DiagCode::kIndexLayout, name,
                            "Warning!! Mesh %s is read as triangle lists, but its %u indices %s; it is likely stored as "
                            "strips: give triangleList 0 (convert: --strips).",
                            name, job.m_source.m_indexCount,
                            job.m_source.m_indexCount % 3 != 0 ? "are not a multiple of 3"
                                                               : "hold the strip restart 0xFFFF");
}

// The node that carries a geometry object (its position in the node list), or -1.
std::int32_t NodeOf(const TmcModel& model, const ObjGeo& object)
{
    const auto& nodes = model.m_nodeLayer.m_nodeObjArr;
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (const NodeObjData& data : nodes[n].m_objDataArr)
            if (data.m_objGeoIndex == object.m_index)
                return static_cast<std::int32_t>(n);
    return -1;
}

} // namespace

bool IsFfFile(const TmcModel& model) { return model.m_header.m_version[0] == 0xFF; }

unsigned DecodeThreadsOf(unsigned requested) { return ThreadCountOf(requested); }

MeshCounts BuildMeshes(const TmcModel& model, MeshData& data, const MeshOptions& options, Scene& out,
                       Diagnostics& diagnostics)
{
    std::map<std::string, std::int32_t> materials;
    for (std::size_t m = 0; m < out.m_materials.size(); ++m)
        materials.emplace(out.m_materials[m].m_name, static_cast<std::int32_t>(m));
    // A node is a bone when the skeleton has a bone of its position.
    const std::size_t boneNodes = std::min(model.m_nodeLayer.m_nodeObjArr.size(), model.m_hieLayer.m_boneArr.size());

    std::vector<SubsetJob> jobs;
    for (std::size_t i = 0; i < model.m_mdlGeoArr.size(); ++i) {
        const ObjGeo& object = model.m_mdlGeoArr[i];
        // The node that carries the object places its vertices (its global matrix).
        const std::int32_t node = NodeOf(model, object);
        glm::mat4 matrix(1.0f);
        if (node >= 0 && static_cast<std::size_t>(node) < model.m_glblMtx.m_matrixArr.size())
            matrix = model.m_glblMtx.m_matrixArr[static_cast<std::size_t>(node)];
        // Motion-blur copies of a mesh ("blur" in the name) are left out.
        if (object.m_name.find("blur") != std::string::npos)
            continue;
        for (std::size_t j = 0; j < object.m_subsetArr.size(); ++j) {
            const Subset& subset = object.m_subsetArr[j];
            if (subset.m_vertexCount <= 1)
                continue;
            SubsetJob& job = jobs.emplace_back();
            job.m_source.m_strips = options.m_strips;
            const VertexDecl* decl = DeclOf(object, subset);
            if (!decl) {
                job.m_before.Warning(DiagCode::kReference, object.m_name,
                                     "Warning!! Subset %u of %s names vertex declaration %u, which does not exist; it gets no mesh.",
                                     static_cast<unsigned>(j), object.m_name.c_str(), subset.m_declIndex);
                continue;
            }
            job.m_made = BuildMesh(data, model, object.m_name, matrix, subset, *decl, static_cast<std::uint32_t>(i),
                                   static_cast<std::uint32_t>(j), job);
            if (!job.m_made)
                continue;
            auto material = materials.find(MaterialNameOf(subset));
            job.m_mesh.m_material = material != materials.end() ? material->second : -1;
            job.m_mesh.m_nodeBone = node >= 0 && static_cast<std::size_t>(node) < boneNodes ? node : -1;
            BuildPolygons(data, model, subset, *decl, job);
        }
    }

    ParallelFor(jobs.size(), DecodeThreadsOf(options.m_threads), [&](std::size_t k) {
        if (jobs[k].m_made)
            CheckMesh(jobs[k]);
    });
    MeshCounts counts;
    counts.m_subsets = static_cast<std::uint32_t>(jobs.size());
    for (SubsetJob& job : jobs) {
        ReportJob(job, diagnostics);
        if (!job.m_made) {
            ++counts.m_failed;
            continue;
        }
        Mesh& mesh = out.m_meshes.emplace_back(std::move(job.m_mesh));
        mesh.m_vertexCount = job.m_source.m_where.m_count;
        mesh.m_triangleCount = job.m_triangles;
        mesh.m_make = [src = job.m_source](MeshValues& values) { MakeValues(src, values); };
    }
    return counts;
}

} // namespace scene
