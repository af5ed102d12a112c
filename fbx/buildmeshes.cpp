// BuildMeshes: one mesh node per subset of every geometry object, with a control point per
// vertex, per-vertex normals, tangents and texture coordinates, the subset's triangles and its
// material. Vertices are decoded from the data bytes read once per conversion (MeshData).
#include "fbx/gmd2fbx.h"

#include <glm/mat4x4.hpp>

#include "app/paths.h"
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

// Adds a texture coordinate pair to a set, creating the set with its first value.
void AddUv(FbxMesh& mesh, FbxGeometryElementUV*& set, const char* name, const glm::vec2& uv)
{
    if (!set)
        set = MakeUvSet(mesh, name);
    set->GetDirectArray().Add(FbxVector2(uv.x, uv.y));
}

} // namespace

bool IsFfFile(const GmdModel& model) { return model.m_header.m_version[0] == 0xFF; }

void Gmd2Fbx::BuildMeshes(const GmdModel& model, bool exportSkeleton, bool flipV, MeshMap& meshMap)
{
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
            const VertexDecl* decl = DeclOf(object, subset);
            if (!decl) {
                Print("Warning!! Subset %u of %s names vertex declaration %u, which does not exist; it gets no mesh.\n",
                      static_cast<unsigned>(j), object.m_name.c_str(), subset.m_declIndex);
                continue;
            }
            FbxMesh* mesh = BuildMesh(model, object.m_name, matrix, subset, *decl, static_cast<std::uint32_t>(i),
                                      static_cast<std::uint32_t>(j), flipV);
            if (!mesh)
                continue;
            BuildPolygons(model, subset, *decl, mesh);
            meshMap[MeshKey(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j))] = mesh;
        }
    }
}

FbxMesh* Gmd2Fbx::BuildMesh(const GmdModel& model, const std::string& objectName, const glm::mat4& matrix,
                            const Subset& subset, const VertexDecl& decl, std::uint32_t geometryIndex,
                            std::uint32_t subsetIndex, bool flipV)
{
    const bool ff = IsFfFile(model);
    const MeshElements e = ScanElements(decl);
    std::uint32_t posType = e.m_position ? e.m_position->m_type : 0;
    if (!IsAcceptedPositionType(ff, posType)) {
        Print("ERROR!! posType = %u\n", posType);
        return nullptr;
    }
    if (!e.m_hasWeight)
        Print("Warning!! Weight not found in vertex, objGeoIndex = %u, subsetIndex = %u, mesh: %s\n", geometryIndex,
              subsetIndex, objectName.c_str());

    std::string name = FormatString("%s_%02d_%02d", objectName.c_str(), static_cast<int>(geometryIndex),
                                    static_cast<int>(subsetIndex)).substr(0, 127);
    SubsetVertices where;
    if (!LocateVertices(model, m_dataFile, decl, subset, where)) {
        Print("Warning!! Mesh %s names vertex buffer %u, which does not exist; it gets no mesh.\n", name.c_str(),
              decl.m_vtxBufferIndex);
        return nullptr;
    }
    if (where.m_count < subset.m_vertexCount)
        Print("Warning!! Only %u of the %u vertices of mesh %s lie inside the data file; the mesh keeps those.\n",
              where.m_count, subset.m_vertexCount, name.c_str());
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(m_dataFile.m_vertexBudget, where.m_count, where.m_stride));
    if (granted < where.m_count) {
        Print("Warning!! Mesh %s reuses vertex data already decoded many times over; it keeps %u of its %u vertices.\n",
              name.c_str(), granted, where.m_count);
        where.m_count = granted;
    }

    const ByteReader& data = m_dataFile.m_vertices;
    data.ClearOverrun();
    FbxMesh* mesh = FbxMesh::Create(m_scene, name.c_str());
    const int count = static_cast<int>(where.m_count);
    mesh->InitControlPoints(count);
    FbxGeometryElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(FbxGeometryElement::eByControlPoint);
    normals->SetReferenceMode(FbxGeometryElement::eDirect);
    FbxGeometryElementTangent* tangents = mesh->CreateElementTangent();
    tangents->SetMappingMode(FbxGeometryElement::eByControlPoint);
    tangents->SetReferenceMode(FbxGeometryElement::eDirect);
    FbxGeometryElementUV* diffuseUv = MakeUvSet(*mesh, "DiffuseUV");
    FbxGeometryElementUV* normalUv = nullptr;
    FbxGeometryElementUV* diffuseUv2 = nullptr;
    FbxGeometryElementUV* normalUv2 = nullptr;
    normals->GetDirectArray().Reserve(count);
    tangents->GetDirectArray().Reserve(count);
    diffuseUv->GetDirectArray().Reserve(count);

    FbxVector4* points = mesh->GetControlPoints();
    for (int v = 0; v < count; ++v) {
        const std::uint64_t at = where.m_first + std::uint64_t(v) * where.m_stride;

        glm::vec4 p = matrix * glm::vec4(ReadPosition(data, at + e.m_position->m_offset), 1.0f);
        points[v] = FbxVector4(p.x, p.y, p.z, 1.0);

        glm::vec3 n(0.0f, 0.0f, 1.0f);
        if (e.m_normal && !DecodeNormal(data, at + Low16(*e.m_normal), e.m_normal->m_type, ff, n))
            Print("WARNING!! Unknown normal type 0x%08x, %s\n", e.m_normal->m_type, name.c_str());
        normals->GetDirectArray().Add(FbxVector4(n.x, n.y, n.z, 1.0));

        glm::vec4 t(1.0f);
        if (e.m_tangent)
            t = DecodeTangent(data, at + Low16(*e.m_tangent), e.m_tangent->m_type);
        tangents->GetDirectArray().Add(FbxVector4(t.x, t.y, t.z, t.w));

        glm::vec2 uv(1.0f, 1.0f);
        if (e.m_uv0) {
            if (IsHalfPairUvType(e.m_uv0->m_type)) {
                uv = ReadUvPair(data, at + Low16(*e.m_uv0), flipV);
            } else {
                Print("WARNING!! Unknown UV type 0x%08x\n", e.m_uv0->m_type);
                uv = glm::vec2(0.0f);
            }
        }
        diffuseUv->GetDirectArray().Add(FbxVector2(uv.x, uv.y));
        if (e.m_uv0 && HasSecondUvPair(e.m_uv0->m_type))
            AddUv(*mesh, normalUv, "NomalUV", ReadUvPair(data, at + Low16(*e.m_uv0) + 4, flipV));
        if (e.m_uv1 && IsHalfPairUvType(e.m_uv1->m_type)) {
            AddUv(*mesh, diffuseUv2, "DiffuseUV2", ReadUvPair(data, at + Low16(*e.m_uv1), flipV));
            if (HasSecondUvPair(e.m_uv1->m_type))
                AddUv(*mesh, normalUv2, "NomalUV2", ReadUvPair(data, at + Low16(*e.m_uv1) + 4, flipV));
        }
    }
    if (data.Overrun())
        Print("Warning!! Mesh %s reads past the end of its vertex data; the missing bytes were read as zero.\n",
              name.c_str());

    FbxNode* node = FbxNode::Create(m_scene, name.c_str());
    node->SetNodeAttribute(mesh);
    node->SetShadingMode(FbxNode::eTextureShading);
    node->LclScaling.Set(FbxDouble3(1.0, 1.0, 1.0));
    node->LclTranslation.Set(FbxDouble3(0.0, 0.0, 0.0));

    FbxGeometryElementMaterial* materialElement = mesh->CreateElementMaterial();
    materialElement->SetMappingMode(FbxGeometryElement::eAllSame);
    materialElement->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    materialElement->GetIndexArray().Add(0);
    auto material = m_materialMap.find(MaterialNameOf(subset));
    if (material != m_materialMap.end())
        node->AddMaterial(material->second);

    m_scene->GetRootNode()->AddChild(node);
    return mesh;
}

void Gmd2Fbx::BuildPolygons(const GmdModel& model, const Subset& subset, const VertexDecl& decl, FbxMesh* mesh)
{
    if (!mesh || subset.m_indexCount == 0)
        return;
    const BufferInfo* buffer = BufferOf(model.m_idxLayer.m_bufferArr, decl.m_idxBufferIndex);
    if (!buffer) {
        Print("Warning!! Mesh %s names index buffer %u, which does not exist; it gets no triangles.\n", mesh->GetName(),
              decl.m_idxBufferIndex);
        return;
    }
    const ByteReader& data = m_dataFile.m_indices;
    data.ClearOverrun();
    std::uint64_t start = std::uint64_t(buffer->m_offset) + model.m_idxBlockOffset;
    std::uint64_t first = start >= m_dataFile.m_idxOrigin ? start - m_dataFile.m_idxOrigin : data.Size();
    first += std::uint64_t(subset.m_startIndex) * 2;
    // A damaged count cannot make more windows than there are indices in the data.
    std::uint32_t indexCount = static_cast<std::uint32_t>(data.Fit(first, subset.m_indexCount, 2));
    if (indexCount < subset.m_indexCount)
        data.MarkOverrun();
    std::uint32_t granted = static_cast<std::uint32_t>(MeshData::Take(m_dataFile.m_indexBudget, indexCount, 2));
    if (granted < indexCount) {
        Print("Warning!! Mesh %s reuses index data already decoded many times over; it keeps %u of its %u indices.\n",
              mesh->GetName(), granted, indexCount);
        indexCount = granted;
    }

    std::vector<Triangle> triangles;
    DecodeTriangles(data, first, indexCount, static_cast<std::uint16_t>(subset.m_baseVertex), m_primitiveType == 4,
                    triangles);
    const int points = mesh->GetControlPointsCount();
    bool outside = false;
    mesh->ReservePolygonCount(static_cast<int>(triangles.size()));
    mesh->ReservePolygonVertexCount(static_cast<int>(triangles.size() * 3));
    for (const Triangle& t : triangles) {
        // A triangle that names a vertex the subset does not have would point outside the mesh.
        if (t[0] >= points || t[1] >= points || t[2] >= points) {
            outside = true;
            continue;
        }
        mesh->BeginPolygon(-1, -1, -1, false);
        for (std::uint16_t index : t)
            mesh->AddPolygon(index, -1);
        mesh->EndPolygon();
    }
    if (outside)
        Print("Warning!! Mesh %s has triangles with vertices outside its %d vertices; they are left out.\n",
              mesh->GetName(), points);
    if (data.Overrun())
        Print("Warning!! Mesh %s reads past the end of its index data; the missing indices were read as zero.\n",
              mesh->GetName());
}
