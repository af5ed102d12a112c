// BuildMeshes: one mesh node per subset of every geometry object, with a control point per
// vertex, per-vertex normals, tangents and texture coordinates, the subset's triangles and its
// material. Vertices are decoded from the data bytes read once per conversion (MeshData).
//
// A mesh's values are not kept: the mesh holds what they are made from, and the writer has them
// made while it writes them (fbxondemand.h), so a large model's values are never all in memory.
// The subsets are planned and checked in three steps: in subset order, every subset's checks,
// reuse allowances and FBX objects (the allowances are shared out in that order, and the objects'
// order is the file's); then, on several threads, the triangles of every subset (how many lie
// inside the mesh) and whether its vertices read past the data; then the messages and the counts
// of the meshes' arrays, again in subset order. The FBX bytes and the output are the same
// whatever the number of threads.
#include "fbx/gmd2fbx.h"

#include <algorithm>
#include <thread>

#include <glm/mat4x4.hpp>

#include "app/paths.h"
#include "app/print.h"
#include "fbx/parallelfor.h"
#include "fbx/printnote.h"
#include "fbx/vertexdecode.h"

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

FbxGeometryElementUV* MakeUvSet(FbxMesh& mesh, const char* name)
{
    FbxGeometryElementUV* uv = mesh.CreateElementUV(name, FbxLayerElement::eTextureDiffuse);
    uv->SetMappingMode(FbxGeometryElement::eByControlPoint);
    uv->SetReferenceMode(FbxGeometryElement::eDirect);
    return uv;
}

// What the values of a planned mesh are made from, kept with the mesh: the writer has them made
// (on one of its threads) when it reads them, so a mesh's values are in memory only while they
// are written.
struct MeshSource {
    const MeshData* m_data = nullptr; // the vertex and index bytes
    glm::mat4 m_matrix {1.0f};
    MeshElements m_elements;
    bool m_ff = false;
    bool m_flipV = false;
    bool m_strips = true;
    SubsetVertices m_where;        // m_count: the vertices granted
    bool m_unknownUv = false;      // the first texture coordinates have a type no family knows
    FbxGeometryElementNormal* m_normals = nullptr;
    FbxGeometryElementTangent* m_tangents = nullptr;
    FbxGeometryElementUV* m_uvSets[4] {}; // DiffuseUV, NomalUV, DiffuseUV2, NomalUV2 (those made)

    bool m_hasTriangles = false;
    std::uint64_t m_indexFirst = 0;
    std::uint32_t m_indexCount = 0;
    bool m_indicesCut = false;     // the data holds fewer indices than the subset's count
    std::uint16_t m_baseVertex = 0;
};

// A subset's mesh as planned in subset order and checked on a worker thread, with the messages
// that belong to it. A subset that gets no mesh keeps only its messages.
struct SubsetJob {
    std::string m_before;          // messages up to the decode of the vertices
    std::string m_name;
    FbxMesh* m_mesh = nullptr;
    MeshSource m_source;
    std::string m_beforePolygons;  // messages of the index buffer and its allowance

    // Results of the check.
    bool m_unknownNormal = false;
    bool m_vertexOverrun = false;
    std::uint32_t m_triangles = 0; // triangles inside the mesh
    bool m_outside = false;
    bool m_indexOverrun = false;
};

// A subset's mesh, planned: checks, the vertex allowance, and the mesh, its layer elements and
// its node, created in the order a one-by-one conversion creates them; what its values are made
// from goes to the job. Null when the mesh cannot be made.
FbxMesh* BuildMesh(Gmd2Fbx& converter, const GmdModel& model, const std::string& objectName, const glm::mat4& matrix,
                   const Subset& subset, const VertexDecl& decl, std::uint32_t geometryIndex, std::uint32_t subsetIndex,
                   bool flipV, SubsetJob& job)
{
    MeshSource& src = job.m_source;
    src.m_matrix = matrix;
    src.m_flipV = flipV;
    src.m_ff = IsFfFile(model);
    const MeshElements e = ScanElements(decl);
    src.m_elements = e;
    std::uint32_t posType = e.m_position ? e.m_position->m_type : 0;
    if (!IsAcceptedPositionType(src.m_ff, posType)) {
        Note(job.m_before, "ERROR!! posType = %u\n", posType);
        return nullptr;
    }
    if (!e.m_hasWeight)
        Note(job.m_before, "Warning!! Weight not found in vertex, objGeoIndex = %u, subsetIndex = %u, mesh: %s\n",
             geometryIndex, subsetIndex, objectName.c_str());

    job.m_name = FormatString("%s_%02d_%02d", objectName.c_str(), static_cast<int>(geometryIndex),
                              static_cast<int>(subsetIndex)).substr(0, 127);
    const char* name = job.m_name.c_str();
    SubsetVertices& where = src.m_where;
    MeshData& dataFile = converter.m_dataFile;
    src.m_data = &dataFile;
    if (!LocateVertices(model, dataFile, decl, subset, where)) {
        Note(job.m_before, "Warning!! Mesh %s names vertex buffer %u, which does not exist; it gets no mesh.\n", name,
             decl.m_vtxBufferIndex);
        return nullptr;
    }
    if (where.m_count < subset.m_vertexCount)
        Note(job.m_before, "Warning!! Only %u of the %u vertices of mesh %s lie inside the data file; the mesh keeps those.\n",
             where.m_count, subset.m_vertexCount, name);
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(dataFile.m_vertexBudget, where.m_count, where.m_stride));
    if (granted < where.m_count) {
        Note(job.m_before, "Warning!! Mesh %s reuses vertex data already decoded many times over; it keeps %u of its %u vertices.\n",
             name, granted, where.m_count);
        where.m_count = granted;
    }

    FbxScene* scene = converter.m_scene;
    FbxMesh* mesh = FbxMesh::Create(scene, name);
    job.m_mesh = mesh;
    const int count = static_cast<int>(where.m_count);
    src.m_normals = mesh->CreateElementNormal();
    src.m_normals->SetMappingMode(FbxGeometryElement::eByControlPoint);
    src.m_normals->SetReferenceMode(FbxGeometryElement::eDirect);
    src.m_tangents = mesh->CreateElementTangent();
    src.m_tangents->SetMappingMode(FbxGeometryElement::eByControlPoint);
    src.m_tangents->SetReferenceMode(FbxGeometryElement::eDirect);
    src.m_uvSets[0] = MakeUvSet(*mesh, "DiffuseUV");
    src.m_unknownUv = e.m_uv0 && !IsHalfPairUvType(e.m_uv0->m_type);
    // The further sets exist only when a vertex fills them, and then every vertex does.
    if (count > 0) {
        if (e.m_uv0 && HasSecondUvPair(e.m_uv0->m_type))
            src.m_uvSets[1] = MakeUvSet(*mesh, "NomalUV");
        if (e.m_uv1 && IsHalfPairUvType(e.m_uv1->m_type)) {
            src.m_uvSets[2] = MakeUvSet(*mesh, "DiffuseUV2");
            if (HasSecondUvPair(e.m_uv1->m_type))
                src.m_uvSets[3] = MakeUvSet(*mesh, "NomalUV2");
        }
    }

    FbxNode* node = FbxNode::Create(scene, name);
    node->SetNodeAttribute(mesh);
    node->SetShadingMode(FbxNode::eTextureShading);
    node->LclScaling.Set(FbxDouble3(1.0, 1.0, 1.0));
    node->LclTranslation.Set(FbxDouble3(0.0, 0.0, 0.0));

    FbxGeometryElementMaterial* materialElement = mesh->CreateElementMaterial();
    materialElement->SetMappingMode(FbxGeometryElement::eAllSame);
    materialElement->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    materialElement->GetIndexArray().Add(0);
    auto material = converter.m_materialMap.find(MaterialNameOf(subset));
    if (material != converter.m_materialMap.end())
        node->AddMaterial(material->second);

    scene->GetRootNode()->AddChild(node);
    return mesh;
}

// A mesh's triangles, planned: the index buffer, the indices inside the data and the index
// allowance (the triangles themselves are made with the mesh's other values). Nothing is done
// without a mesh.
void BuildPolygons(Gmd2Fbx& converter, const GmdModel& model, const Subset& subset, const VertexDecl& decl,
                   FbxMesh* mesh, SubsetJob& job)
{
    if (!mesh || subset.m_indexCount == 0)
        return;
    const BufferInfo* buffer = BufferOf(model.m_idxLayer.m_bufferArr, decl.m_idxBufferIndex);
    if (!buffer) {
        Note(job.m_beforePolygons, "Warning!! Mesh %s names index buffer %u, which does not exist; it gets no triangles.\n",
             mesh->GetName(), decl.m_idxBufferIndex);
        return;
    }
    MeshData& dataFile = converter.m_dataFile;
    const ByteReader& data = dataFile.m_indices;
    std::uint64_t start = std::uint64_t(buffer->m_offset) + model.m_idxBlockOffset;
    std::uint64_t first = start >= dataFile.m_idxOrigin ? start - dataFile.m_idxOrigin : data.Size();
    first += std::uint64_t(subset.m_startIndex) * 2;
    // A damaged count cannot make more windows than there are indices in the data.
    std::uint32_t indexCount = static_cast<std::uint32_t>(data.Fit(first, subset.m_indexCount, 2));
    job.m_source.m_indicesCut = indexCount < subset.m_indexCount;
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(dataFile.m_indexBudget, indexCount, 2));
    if (granted < indexCount) {
        Note(job.m_beforePolygons, "Warning!! Mesh %s reuses index data already decoded many times over; it keeps %u of its %u indices.\n",
             mesh->GetName(), granted, indexCount);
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
    glm::vec2 m_uv[4];
};

// Decodes vertex v of a planned mesh; false when its normal has a type the family does not know.
bool DecodeVertex(const ByteReader& data, const MeshSource& src, int v, VertexValues& out)
{
    const MeshElements& e = src.m_elements;
    const std::uint64_t at = src.m_where.m_first + std::uint64_t(v) * src.m_where.m_stride;
    out.m_position = src.m_matrix * glm::vec4(ReadPosition(data, at + e.m_position->m_offset), 1.0f);
    bool known = true;
    out.m_normal = glm::vec3(0.0f, 0.0f, 1.0f);
    if (e.m_normal && !DecodeNormal(data, at + Low16(*e.m_normal), e.m_normal->m_type, src.m_ff, out.m_normal))
        known = false;
    out.m_tangent = glm::vec4(1.0f);
    if (e.m_tangent)
        out.m_tangent = DecodeTangent(data, at + Low16(*e.m_tangent), e.m_tangent->m_type);
    out.m_uv[0] = glm::vec2(1.0f, 1.0f);
    if (e.m_uv0)
        out.m_uv[0] = src.m_unknownUv ? glm::vec2(0.0f) : ReadUvPair(data, at + Low16(*e.m_uv0), src.m_flipV);
    auto put = [&](int set, std::uint64_t pos) {
        if (src.m_uvSets[set])
            out.m_uv[set] = ReadUvPair(data, pos, src.m_flipV);
    };
    if (e.m_uv0)
        put(1, at + Low16(*e.m_uv0) + 4);
    if (e.m_uv1) {
        put(2, at + Low16(*e.m_uv1));
        put(3, at + Low16(*e.m_uv1) + 4);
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

// The checks of a planned mesh, and the counts its arrays will have. The vertices' reads lie
// further into the data with every vertex, so the last vertex reads past the end of the data
// when any does; a normal type is known or not whatever the vertex.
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
}

// Makes a planned mesh's control points, layer element values and polygons (when the writer
// reads them).
void MakeMesh(const MeshSource& src, FbxMesh& mesh)
{
    const ByteReader data = src.m_data->m_vertices.Detached();
    const int count = static_cast<int>(src.m_where.m_count);
    mesh.InitControlPoints(count);
    auto& normals = src.m_normals->GetDirectArray();
    auto& tangents = src.m_tangents->GetDirectArray();
    normals.SetCount(count);
    tangents.SetCount(count);
    for (FbxGeometryElementUV* set : src.m_uvSets)
        if (set)
            set->GetDirectArray().SetCount(count);
    FbxVector4* points = mesh.GetControlPoints();
    VertexValues values;
    for (int v = 0; v < count; ++v) {
        DecodeVertex(data, src, v, values);
        const glm::vec4& p = values.m_position;
        points[v] = FbxVector4(p.x, p.y, p.z, 1.0);
        const glm::vec3& n = values.m_normal;
        normals[v] = FbxVector4(n.x, n.y, n.z, 1.0);
        const glm::vec4& t = values.m_tangent;
        tangents[v] = FbxVector4(t.x, t.y, t.z, t.w);
        for (int set = 0; set < 4; ++set)
            if (src.m_uvSets[set])
                src.m_uvSets[set]->GetDirectArray()[v] = FbxVector2(values.m_uv[set].x, values.m_uv[set].y);
    }

    std::vector<Triangle> triangles;
    bool outside = false, overrun = false;
    DecodeMeshTriangles(src, triangles, outside, overrun);
    mesh.ReservePolygonCount(static_cast<int>(triangles.size()));
    mesh.ReservePolygonVertexCount(static_cast<int>(triangles.size() * 3));
    for (const Triangle& t : triangles) {
        mesh.BeginPolygon(-1, -1, -1, false);
        for (std::uint16_t index : t)
            mesh.AddPolygon(index, -1);
        mesh.EndPolygon();
    }
    // This mesh's data bytes are not needed again until its skin is written.
    src.m_data->Evict(src.m_data->m_vertices, src.m_where.m_first, std::uint64_t(count) * src.m_where.m_stride);
    if (src.m_hasTriangles)
        src.m_data->Evict(src.m_data->m_indices, src.m_indexFirst, std::uint64_t(src.m_indexCount) * 2);
}

// The messages of a subset, in the order a one-by-one conversion prints them.
void PrintJob(const SubsetJob& job)
{
    if (!job.m_before.empty())
        Print("%s", job.m_before.c_str());
    if (!job.m_mesh)
        return;
    const char* name = job.m_name.c_str();
    const MeshElements& e = job.m_source.m_elements;
    const bool unknownUv = job.m_source.m_unknownUv;
    if (job.m_unknownNormal || unknownUv) {
        for (std::uint32_t v = 0; v < job.m_source.m_where.m_count; ++v) {
            if (job.m_unknownNormal)
                Print("WARNING!! Unknown normal type 0x%08x, %s\n", e.m_normal->m_type, name);
            if (unknownUv)
                Print("WARNING!! Unknown UV type 0x%08x\n", e.m_uv0->m_type);
        }
    }
    if (job.m_vertexOverrun)
        Print("Warning!! Mesh %s reads past the end of its vertex data; the missing bytes were read as zero.\n", name);
    if (!job.m_beforePolygons.empty())
        Print("%s", job.m_beforePolygons.c_str());
    if (job.m_outside)
        Print("Warning!! Mesh %s has triangles with vertices outside its %d vertices; they are left out.\n",
              job.m_mesh->GetName(), static_cast<int>(job.m_source.m_where.m_count));
    if (job.m_indexOverrun)
        Print("Warning!! Mesh %s reads past the end of its index data; the missing indices were read as zero.\n",
              job.m_mesh->GetName());
}

} // namespace

bool IsFfFile(const GmdModel& model) { return model.m_header.m_version[0] == 0xFF; }

unsigned Gmd2Fbx::DecodeThreads() const
{
    if (m_decodeThreads)
        return std::min(m_decodeThreads, 64u);
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

void Gmd2Fbx::BuildMeshes(const GmdModel& model, bool exportSkeleton, bool flipV, MeshMap& meshMap)
{
    std::vector<SubsetJob> jobs;
    const auto& nodes = model.m_nodeLayer.m_nodeObjArr;
    for (std::size_t i = 0; i < model.m_mdlGeoArr.size(); ++i) {
        const ObjGeo& object = model.m_mdlGeoArr[i];
        // The node that carries the object places its vertices (its global matrix).
        glm::mat4 matrix(1.0f);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            bool carries = false;
            for (const NodeObjData& data : nodes[n].m_objDataArr)
                carries = carries || data.m_objGeoIndex == object.m_index;
            if (!carries)
                continue;
            if (exportSkeleton && n < model.m_glblMtx.m_matrixArr.size())
                matrix = model.m_glblMtx.m_matrixArr[n];
            break;
        }
        // Motion-blur copies of a mesh ("blur" in the name) are left out.
        if (object.m_name.find("blur") != std::string::npos)
            continue;
        for (std::size_t j = 0; j < object.m_subsetArr.size(); ++j) {
            const Subset& subset = object.m_subsetArr[j];
            if (subset.m_vertexCount <= 1)
                continue;
            SubsetJob& job = jobs.emplace_back();
            job.m_source.m_strips = m_primitiveType == 4;
            const VertexDecl* decl = DeclOf(object, subset);
            if (!decl) {
                Note(job.m_before, "Warning!! Subset %u of %s names vertex declaration %u, which does not exist; it gets no mesh.\n",
                     static_cast<unsigned>(j), object.m_name.c_str(), subset.m_declIndex);
                continue;
            }
            FbxMesh* mesh = BuildMesh(*this, model, object.m_name, matrix, subset, *decl, static_cast<std::uint32_t>(i),
                                      static_cast<std::uint32_t>(j), flipV, job);
            if (!mesh)
                continue;
            BuildPolygons(*this, model, subset, *decl, mesh, job);
            meshMap[MeshKey(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j))] = mesh;
        }
    }

    ParallelFor(jobs.size(), DecodeThreads(), [&](std::size_t k) {
        if (jobs[k].m_mesh)
            CheckMesh(jobs[k]);
    });
    for (const SubsetJob& job : jobs) {
        PrintJob(job);
        if (!job.m_mesh)
            continue;
        FbxMesh::DeclaredCounts counts;
        counts.m_controlPoints = static_cast<int>(job.m_source.m_where.m_count);
        counts.m_polygons = static_cast<int>(job.m_triangles);
        counts.m_polygonVertices = static_cast<int>(job.m_triangles * 3);
        job.m_mesh->SetArraysOnDemand(counts, [src = job.m_source](FbxMesh& mesh) { MakeMesh(src, mesh); });
    }
}
