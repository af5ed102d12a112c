// BuildMeshes: one mesh node per subset of every geometry object, with a control point per
// vertex, per-vertex normals, tangents and texture coordinates, the subset's triangles and its
// material. Vertices are decoded from the data bytes read once per conversion (MeshData).
//
// The subsets are decoded on several threads, in three steps: in subset order, every subset's
// checks, reuse allowances and FBX objects (the allowances are shared out in that order, and the
// objects' order is the file's); then the vertices and triangles of all subsets at once, each
// written straight into its own mesh's arrays (no second copy of the vertices); then the messages,
// again in subset order. The FBX bytes and the output are the same whatever the number of threads.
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

// A subset's mesh as planned in subset order and filled on a worker thread, with the messages
// that belong to it. A subset that gets no mesh keeps only its messages.
struct SubsetJob {
    std::string m_before;          // messages up to the decode of the vertices
    std::string m_name;
    FbxMesh* m_mesh = nullptr;
    glm::mat4 m_matrix {1.0f};
    MeshElements m_elements;
    bool m_ff = false;
    bool m_flipV = false;
    SubsetVertices m_where;        // m_count: the vertices granted
    bool m_unknownUv = false;      // the first texture coordinates have a type no family knows
    FbxGeometryElementNormal* m_normals = nullptr;
    FbxGeometryElementTangent* m_tangents = nullptr;
    FbxGeometryElementUV* m_uvSets[4] {}; // DiffuseUV, NomalUV, DiffuseUV2, NomalUV2 (those made)

    std::string m_beforePolygons;  // messages of the index buffer and its allowance
    bool m_hasTriangles = false;
    std::uint64_t m_indexFirst = 0;
    std::uint32_t m_indexCount = 0;
    bool m_indicesCut = false;     // the data holds fewer indices than the subset's count
    std::uint16_t m_baseVertex = 0;

    // Results of the decode.
    bool m_unknownNormal = false;
    bool m_vertexOverrun = false;
    bool m_outside = false;
    bool m_indexOverrun = false;
};

// The planning step of a subset's mesh: checks, the vertex allowance, and the mesh, its layer
// elements and its node, created in the order a one-by-one conversion creates them.
bool PlanMesh(Gmd2Fbx& converter, const GmdModel& model, const std::string& objectName, const Subset& subset,
              const VertexDecl& decl, std::uint32_t geometryIndex, std::uint32_t subsetIndex, SubsetJob& job)
{
    job.m_ff = IsFfFile(model);
    const MeshElements e = ScanElements(decl);
    job.m_elements = e;
    std::uint32_t posType = e.m_position ? e.m_position->m_type : 0;
    if (!IsAcceptedPositionType(job.m_ff, posType)) {
        Note(job.m_before, "ERROR!! posType = %u\n", posType);
        return false;
    }
    if (!e.m_hasWeight)
        Note(job.m_before, "Warning!! Weight not found in vertex, objGeoIndex = %u, subsetIndex = %u, mesh: %s\n",
             geometryIndex, subsetIndex, objectName.c_str());

    job.m_name = FormatString("%s_%02d_%02d", objectName.c_str(), static_cast<int>(geometryIndex),
                              static_cast<int>(subsetIndex)).substr(0, 127);
    const char* name = job.m_name.c_str();
    SubsetVertices& where = job.m_where;
    MeshData& dataFile = converter.m_dataFile;
    if (!LocateVertices(model, dataFile, decl, subset, where)) {
        Note(job.m_before, "Warning!! Mesh %s names vertex buffer %u, which does not exist; it gets no mesh.\n", name,
             decl.m_vtxBufferIndex);
        return false;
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
    mesh->InitControlPoints(count);
    job.m_normals = mesh->CreateElementNormal();
    job.m_normals->SetMappingMode(FbxGeometryElement::eByControlPoint);
    job.m_normals->SetReferenceMode(FbxGeometryElement::eDirect);
    job.m_tangents = mesh->CreateElementTangent();
    job.m_tangents->SetMappingMode(FbxGeometryElement::eByControlPoint);
    job.m_tangents->SetReferenceMode(FbxGeometryElement::eDirect);
    job.m_uvSets[0] = MakeUvSet(*mesh, "DiffuseUV");
    job.m_unknownUv = e.m_uv0 && !IsHalfPairUvType(e.m_uv0->m_type);
    // The further sets exist only when a vertex fills them, and then every vertex does.
    if (count > 0) {
        if (e.m_uv0 && HasSecondUvPair(e.m_uv0->m_type))
            job.m_uvSets[1] = MakeUvSet(*mesh, "NomalUV");
        if (e.m_uv1 && IsHalfPairUvType(e.m_uv1->m_type)) {
            job.m_uvSets[2] = MakeUvSet(*mesh, "DiffuseUV2");
            if (HasSecondUvPair(e.m_uv1->m_type))
                job.m_uvSets[3] = MakeUvSet(*mesh, "NomalUV2");
        }
    }
    job.m_normals->GetDirectArray().SetCount(count);
    job.m_tangents->GetDirectArray().SetCount(count);
    for (FbxGeometryElementUV* set : job.m_uvSets)
        if (set)
            set->GetDirectArray().SetCount(count);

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
    return true;
}

// The planning step of a mesh's triangles: the index buffer, the indices inside the data and the
// index allowance.
void PlanPolygons(Gmd2Fbx& converter, const GmdModel& model, const Subset& subset, const VertexDecl& decl,
                  SubsetJob& job)
{
    if (!job.m_mesh || subset.m_indexCount == 0)
        return;
    const BufferInfo* buffer = BufferOf(model.m_idxLayer.m_bufferArr, decl.m_idxBufferIndex);
    if (!buffer) {
        Note(job.m_beforePolygons, "Warning!! Mesh %s names index buffer %u, which does not exist; it gets no triangles.\n",
             job.m_mesh->GetName(), decl.m_idxBufferIndex);
        return;
    }
    MeshData& dataFile = converter.m_dataFile;
    const ByteReader& data = dataFile.m_indices;
    std::uint64_t start = std::uint64_t(buffer->m_offset) + model.m_idxBlockOffset;
    std::uint64_t first = start >= dataFile.m_idxOrigin ? start - dataFile.m_idxOrigin : data.Size();
    first += std::uint64_t(subset.m_startIndex) * 2;
    // A damaged count cannot make more windows than there are indices in the data.
    std::uint32_t indexCount = static_cast<std::uint32_t>(data.Fit(first, subset.m_indexCount, 2));
    job.m_indicesCut = indexCount < subset.m_indexCount;
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(dataFile.m_indexBudget, indexCount, 2));
    if (granted < indexCount) {
        Note(job.m_beforePolygons, "Warning!! Mesh %s reuses index data already decoded many times over; it keeps %u of its %u indices.\n",
             job.m_mesh->GetName(), granted, indexCount);
        indexCount = granted;
    }
    job.m_hasTriangles = true;
    job.m_indexFirst = first;
    job.m_indexCount = indexCount;
    job.m_baseVertex = static_cast<std::uint16_t>(subset.m_baseVertex);
}

// Decodes a planned subset's vertices into its mesh. Reads through a reader of its own, whose
// overrun mark no other thread touches.
void DecodeVertices(const ByteReader& source, SubsetJob& job)
{
    const ByteReader data(source.Data(), source.Size(), source.BigEndian());
    const MeshElements& e = job.m_elements;
    const SubsetVertices& where = job.m_where;
    const bool ff = job.m_ff;
    const bool flipV = job.m_flipV;
    FbxMesh* mesh = job.m_mesh;
    const int count = static_cast<int>(where.m_count);
    FbxVector4* points = mesh->GetControlPoints();
    auto& normals = job.m_normals->GetDirectArray();
    auto& tangents = job.m_tangents->GetDirectArray();
    for (int v = 0; v < count; ++v) {
        const std::uint64_t at = where.m_first + std::uint64_t(v) * where.m_stride;

        glm::vec4 p = job.m_matrix * glm::vec4(ReadPosition(data, at + e.m_position->m_offset), 1.0f);
        points[v] = FbxVector4(p.x, p.y, p.z, 1.0);

        glm::vec3 n(0.0f, 0.0f, 1.0f);
        if (e.m_normal && !DecodeNormal(data, at + Low16(*e.m_normal), e.m_normal->m_type, ff, n))
            job.m_unknownNormal = true;
        normals[v] = FbxVector4(n.x, n.y, n.z, 1.0);

        glm::vec4 t(1.0f);
        if (e.m_tangent)
            t = DecodeTangent(data, at + Low16(*e.m_tangent), e.m_tangent->m_type);
        tangents[v] = FbxVector4(t.x, t.y, t.z, t.w);

        glm::vec2 uv(1.0f, 1.0f);
        if (e.m_uv0)
            uv = job.m_unknownUv ? glm::vec2(0.0f) : ReadUvPair(data, at + Low16(*e.m_uv0), flipV);
        job.m_uvSets[0]->GetDirectArray()[v] = FbxVector2(uv.x, uv.y);
        auto put = [&](int set, std::uint64_t pos) {
            if (!job.m_uvSets[set])
                return;
            glm::vec2 pair = ReadUvPair(data, pos, flipV);
            job.m_uvSets[set]->GetDirectArray()[v] = FbxVector2(pair.x, pair.y);
        };
        if (e.m_uv0)
            put(1, at + Low16(*e.m_uv0) + 4);
        if (e.m_uv1) {
            put(2, at + Low16(*e.m_uv1));
            put(3, at + Low16(*e.m_uv1) + 4);
        }
    }
    job.m_vertexOverrun = data.Overrun();
}

// Decodes a planned subset's triangles into its mesh, leaving out those that name a vertex the
// subset does not have (they would point outside the mesh).
void DecodePolygons(const ByteReader& source, bool strips, SubsetJob& job)
{
    if (!job.m_hasTriangles)
        return;
    const ByteReader data(source.Data(), source.Size(), source.BigEndian());
    if (job.m_indicesCut)
        data.MarkOverrun();
    std::vector<Triangle> triangles;
    DecodeTriangles(data, job.m_indexFirst, job.m_indexCount, job.m_baseVertex, strips, triangles);
    FbxMesh* mesh = job.m_mesh;
    const int points = mesh->GetControlPointsCount();
    mesh->ReservePolygonCount(static_cast<int>(triangles.size()));
    mesh->ReservePolygonVertexCount(static_cast<int>(triangles.size() * 3));
    for (const Triangle& t : triangles) {
        if (t[0] >= points || t[1] >= points || t[2] >= points) {
            job.m_outside = true;
            continue;
        }
        mesh->BeginPolygon(-1, -1, -1, false);
        for (std::uint16_t index : t)
            mesh->AddPolygon(index, -1);
        mesh->EndPolygon();
    }
    job.m_indexOverrun = data.Overrun();
}

// The messages of a subset, in the order a one-by-one conversion prints them.
void PrintJob(const SubsetJob& job)
{
    if (!job.m_before.empty())
        Print("%s", job.m_before.c_str());
    if (!job.m_mesh)
        return;
    const char* name = job.m_name.c_str();
    const MeshElements& e = job.m_elements;
    if (job.m_unknownNormal || job.m_unknownUv) {
        for (std::uint32_t v = 0; v < job.m_where.m_count; ++v) {
            if (job.m_unknownNormal)
                Print("WARNING!! Unknown normal type 0x%08x, %s\n", e.m_normal->m_type, name);
            if (job.m_unknownUv)
                Print("WARNING!! Unknown UV type 0x%08x\n", e.m_uv0->m_type);
        }
    }
    if (job.m_vertexOverrun)
        Print("Warning!! Mesh %s reads past the end of its vertex data; the missing bytes were read as zero.\n", name);
    if (!job.m_beforePolygons.empty())
        Print("%s", job.m_beforePolygons.c_str());
    if (job.m_outside)
        Print("Warning!! Mesh %s has triangles with vertices outside its %d vertices; they are left out.\n",
              job.m_mesh->GetName(), job.m_mesh->GetControlPointsCount());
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
            job.m_matrix = matrix;
            job.m_flipV = flipV;
            const VertexDecl* decl = DeclOf(object, subset);
            if (!decl) {
                Note(job.m_before, "Warning!! Subset %u of %s names vertex declaration %u, which does not exist; it gets no mesh.\n",
                     static_cast<unsigned>(j), object.m_name.c_str(), subset.m_declIndex);
                continue;
            }
            if (!PlanMesh(*this, model, object.m_name, subset, *decl, static_cast<std::uint32_t>(i),
                          static_cast<std::uint32_t>(j), job))
                continue;
            PlanPolygons(*this, model, subset, *decl, job);
            meshMap[MeshKey(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j))] = job.m_mesh;
        }
    }

    const bool strips = m_primitiveType == 4;
    ParallelFor(jobs.size(), DecodeThreads(), [&](std::size_t k) {
        SubsetJob& job = jobs[k];
        if (!job.m_mesh)
            return;
        DecodeVertices(m_dataFile.m_vertices, job);
        DecodePolygons(m_dataFile.m_indices, strips, job);
    });
    for (const SubsetJob& job : jobs)
        PrintJob(job);
}
