/*
 * Rebuilds a converted scene as FBX objects: materials with their textures, one node per mesh
 * under the root, a bone hierarchy, and skins that tie the two together. The steps refer to each
 * other by index, so each list of created objects keeps the order of its source list. Names,
 * connections, transforms and counts are set at once, while vertices, triangles and weights are
 * left to callbacks that fill them when the writer asks. Those callbacks point into the source
 * scene, which therefore has to outlive the export.
 */
#include "fbx/scenetofbx.h"

#include <map>
#include <vector>

namespace {

FbxDouble3 Rgb(const glm::vec4& c) { return FbxDouble3(c.r, c.g, c.b); }

// Returns the material property a texture of this channel drives, or null for a channel with no
// counterpart here; the caller then makes no connection.
FbxProperty* ChannelOf(FbxSurfacePhong& material, scene::Channel channel)
{
    switch (channel) {
    case scene::Channel::kDiffuse: return &material.Diffuse;
    case scene::Channel::kNormalMap: return &material.NormalMap;
    case scene::Channel::kSpecular: return &material.Specular;
    case scene::Channel::kAmbient: return &material.Ambient;
    default: return nullptr;
    }
}

FbxFileTexture* MakeTexture(FbxScene& out, const scene::Texture& source)
{
    FbxFileTexture* texture = FbxFileTexture::Create(&out, source.m_name.c_str());
    texture->SetFileName(source.m_fileName.c_str());
    texture->SetTextureUse(FbxTexture::eStandard);
    texture->SetMappingType(FbxTexture::eUV);
    texture->SetMaterialUse(FbxFileTexture::eModelMaterial);
    texture->SetSwapUV(false);
    texture->SetTranslation(0.0, 0.0);
    texture->SetScale(1.0, 1.0);
    texture->SetRotation(0.0, 0.0, 0.0);
    return texture;
}

// Each material, followed by the textures it is the first to use.
std::vector<FbxSurfacePhong*> MakeMaterials(const scene::Scene& source, FbxScene& out)
{
    // Exactly one entry is pushed per source material, so a mesh's material index can be used
    // directly on the returned list.
    std::vector<FbxSurfacePhong*> materials;
    // One slot per source texture, null until first use. If materials 0 and 1 both use texture 3,
    // material 0 creates it and material 1 connects the same object.
    std::vector<FbxFileTexture*> textures(source.m_textures.size(), nullptr);
    for (const scene::Material& m : source.m_materials) {
        FbxSurfacePhong* material = FbxSurfacePhong::Create(&out, m.m_name.c_str());
        if (m.m_hasColours) {
            // The fourth components are not colour: the diffuse w becomes the transparency factor
            // and the specular w the shininess. Materials without colours keep the defaults they
            // were created with.
            material->Emissive.Set(Rgb(m.m_emissive));
            material->Ambient.Set(Rgb(m.m_ambient));
            material->Diffuse.Set(Rgb(m.m_diffuse));
            material->TransparencyFactor.Set(m.m_diffuse.w);
            material->Specular.Set(Rgb(m.m_specular));
            material->Shininess.Set(m.m_specular.w);
        }
        material->ShadingModel.Set("Phong");
        for (const scene::TextureUse& use : m.m_textures) {
            FbxFileTexture* texture = nullptr;
            if (use.m_texture >= 0 && static_cast<std::size_t>(use.m_texture) < textures.size()) {
                // A reference into the cache, so that assigning to it below also records the
                // texture for later materials.
                FbxFileTexture*& made = textures[static_cast<std::size_t>(use.m_texture)];
                if (!made)
                    made = MakeTexture(out, source.m_textures[static_cast<std::size_t>(use.m_texture)]);
                texture = made;
            }
            if (FbxProperty* channel = ChannelOf(*material, use.m_channel))
                channel->ConnectSrcObject(texture);
        }
        materials.push_back(material);
    }
    return materials;
}

FbxGeometryElementUV* MakeUvSet(FbxMesh& mesh, const char* name)
{
    FbxGeometryElementUV* uv = mesh.CreateElementUV(name, FbxLayerElement::eTextureDiffuse);
    uv->SetMappingMode(FbxGeometryElement::eByControlPoint);
    uv->SetReferenceMode(FbxGeometryElement::eDirect);
    return uv;
}

// What a mesh's arrays are made from when the writer reads them.
struct MeshArrays {
    // Not owned. The struct is copied into the mesh's callback, but the mesh it points to is not.
    const scene::Mesh* m_source = nullptr;
    bool m_flipV = false;
    FbxGeometryElementNormal* m_normals = nullptr;
    FbxGeometryElementTangent* m_tangents = nullptr;
    // Null for a set the mesh does not have; MakeArrays skips those.
    FbxGeometryElementUV* m_uvSets[scene::kUvSetCount] {};
};

// Fills the mesh from freshly made source values when the writer wants them. The layer elements
// already exist by then, so only their direct arrays are sized and written. The values are local
// and are released on return.
void MakeArrays(const MeshArrays& arrays, FbxMesh& mesh)
{
    const scene::Mesh& source = *arrays.m_source;
    scene::MeshValues values;
    source.m_make(values);
    // The number of positions sets the length of every per-vertex array. Normals and tangents are
    // read up to that count without a check, so the source must supply at least as many.
    const int count = static_cast<int>(values.m_positions.size());
    mesh.InitControlPoints(count);
    auto& normals = arrays.m_normals->GetDirectArray();
    auto& tangents = arrays.m_tangents->GetDirectArray();
    normals.SetCount(count);
    tangents.SetCount(count);
    FbxVector4* points = mesh.GetControlPoints();
    for (int v = 0; v < count; ++v) {
        const glm::vec3& p = values.m_positions[static_cast<std::size_t>(v)];
        points[v] = FbxVector4(p.x, p.y, p.z, 1.0);
        const glm::vec3& n = values.m_normals[static_cast<std::size_t>(v)];
        normals[v] = FbxVector4(n.x, n.y, n.z, 1.0);
        const glm::vec4& t = values.m_tangents[static_cast<std::size_t>(v)];
        tangents[v] = FbxVector4(t.x, t.y, t.z, t.w);
    }
    for (int set = 0; set < scene::kUvSetCount; ++set) {
        FbxGeometryElementUV* element = arrays.m_uvSets[set];
        if (!element)
            continue;
        const auto& uvs = values.m_uvs[static_cast<std::size_t>(set)];
        // The FBX's texture origin is the bottom-left corner: flipV turns the game's v over.
        const bool flip = arrays.m_flipV && source.m_hasUv[static_cast<std::size_t>(set)];
        auto& direct = element->GetDirectArray();
        direct.SetCount(count);
        // A UV list may be shorter than the vertex count; the loop stops at its end, though the
        // array still has one entry per vertex, as mapping by control point requires.
        for (int v = 0; v < count && static_cast<std::size_t>(v) < uvs.size(); ++v) {
            const glm::vec2& uv = uvs[static_cast<std::size_t>(v)];
            // With flipping on, a v of 0.25 is written as 0.75. A set the source marks as having
            // no UVs of its own keeps its values unturned.
            direct[v] = FbxVector2(uv.x, flip ? 1.0f - uv.y : uv.y);
        }
    }
    // Room for all polygons is reserved first: 100 triangles take 100 polygons and 300 polygon
    // vertices.
    mesh.ReservePolygonCount(static_cast<int>(values.m_triangles.size()));
    mesh.ReservePolygonVertexCount(static_cast<int>(values.m_triangles.size() * 3));
    for (const scene::Triangle& t : values.m_triangles) {
        // No material, texture or group is given per polygon, because the material element covers
        // the whole mesh with one index.
        mesh.BeginPolygon(-1, -1, -1, false);
        for (std::uint16_t index : t)
            mesh.AddPolygon(index, -1);
        mesh.EndPolygon();
    }
}

// Creates the mesh, its layer elements and its node, but no vertex data. All elements have to be
// created here, since the callback only fills those recorded in the struct.
FbxMesh* MakeMesh(const scene::Scene& source, const scene::Mesh& m, const std::vector<FbxSurfacePhong*>& materials,
                  FbxScene& out)
{
    const char* name = m.m_name.c_str();
    FbxMesh* mesh = FbxMesh::Create(&out, name);
    MeshArrays arrays;
    arrays.m_source = &m;
    arrays.m_flipV = source.m_flipV;
    arrays.m_normals = mesh->CreateElementNormal();
    arrays.m_normals->SetMappingMode(FbxGeometryElement::eByControlPoint);
    arrays.m_normals->SetReferenceMode(FbxGeometryElement::eDirect);
    arrays.m_tangents = mesh->CreateElementTangent();
    arrays.m_tangents->SetMappingMode(FbxGeometryElement::eByControlPoint);
    arrays.m_tangents->SetReferenceMode(FbxGeometryElement::eDirect);
    for (int set = 0; set < scene::kUvSetCount; ++set)
        if (m.m_uvSets[static_cast<std::size_t>(set)])
            arrays.m_uvSets[set] = MakeUvSet(*mesh, scene::UvSetName(set));

    FbxNode* node = FbxNode::Create(&out, name);
    node->SetNodeAttribute(mesh);
    node->SetShadingMode(FbxNode::eTextureShading);
    node->LclScaling.Set(FbxDouble3(1.0, 1.0, 1.0));
    node->LclTranslation.Set(FbxDouble3(0.0, 0.0, 0.0));

    // One index for the whole mesh: 0, the first material attached to the node, and not the index
    // in the scene's material list. A mesh using scene material 5 has that material attached to
    // its node and still stores 0.
    FbxGeometryElementMaterial* materialElement = mesh->CreateElementMaterial();
    materialElement->SetMappingMode(FbxGeometryElement::eAllSame);
    materialElement->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
    materialElement->GetIndexArray().Add(0);
    if (m.m_material >= 0 && static_cast<std::size_t>(m.m_material) < materials.size())
        node->AddMaterial(materials[static_cast<std::size_t>(m.m_material)]);
    out.GetRootNode()->AddChild(node);

    // The sizes are declared now so that they are known before the callback has made any array.
    // They come from the source's own counts, which should agree with what it later produces.
    FbxMesh::DeclaredCounts counts;
    counts.m_controlPoints = static_cast<int>(m.m_vertexCount);
    counts.m_polygons = static_cast<int>(m.m_triangleCount);
    counts.m_polygonVertices = static_cast<int>(m.m_triangleCount * 3);
    // The struct is captured by value because the local one is gone when the callback runs.
    mesh->SetArraysOnDemand(counts, [arrays](FbxMesh& made) { MakeArrays(arrays, made); });
    return mesh;
}

std::vector<FbxNode*> MakeSkeleton(const scene::Scene& source, FbxScene& out)
{
    std::vector<FbxNode*> nodes;
    for (const scene::Bone& bone : source.m_bones) {
        FbxSkeleton* skeleton = FbxSkeleton::Create(&out, bone.m_name.c_str());
        skeleton->SetSkeletonType(FbxSkeleton::eLimbNode);
        FbxNode* node = FbxNode::Create(&out, bone.m_name.c_str());
        node->SetNodeAttribute(skeleton);
        node->LclScaling.Set(FbxDouble3(bone.m_scale.x, bone.m_scale.y, bone.m_scale.z));
        node->LclTranslation.Set(FbxDouble3(bone.m_translation.x, bone.m_translation.y, bone.m_translation.z));
        node->LclRotation.Set(FbxDouble3(bone.m_rotation.x, bone.m_rotation.y, bone.m_rotation.z));
        nodes.push_back(node);
    }
    // Parenting waits until all nodes exist, so a bone may come before its parent in the list. A
    // parent index out of range, such as -1, leaves the bone without a parent at this step.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::int32_t parent = source.m_bones[i].m_parent;
        if (parent >= 0 && static_cast<std::size_t>(parent) < nodes.size())
            nodes[static_cast<std::size_t>(parent)]->AddChild(nodes[i]);
    }
    // Bones reach the scene through this one root bone; its descendants follow through the links
    // made above.
    if (source.m_rootBone >= 0 && static_cast<std::size_t>(source.m_rootBone) < nodes.size())
        out.GetRootNode()->AddChild(nodes[static_cast<std::size_t>(source.m_rootBone)]);
    return nodes;
}

// Binds one mesh to the bones that influence it. The caller has checked the bone indices, so they
// are used here without a check, and the bone nodes must already be parented.
void MakeSkin(const scene::Skin& source, const std::vector<FbxNode*>& boneNodes, FbxMesh& mesh, FbxScene& out)
{
    // One cluster per bone, made in the order the vertices first name the bones; the skin holds
    // them in bone order.
    std::map<std::int32_t, FbxCluster*> clusters;
    // Keeps the clusters in the source's slot order, which is also the order of the weight lists.
    // For bones 7, 2, 5 the slots stay 7, 2, 5, while the map hands them to the skin as 2, 5, 7.
    std::vector<FbxCluster*> bySlot;
    for (std::size_t b = 0; b < source.m_bones.size(); ++b) {
        const std::int32_t bone = source.m_bones[b];
        FbxCluster* cluster = FbxCluster::Create(&out, "");
        cluster->SetLink(boneNodes[static_cast<std::size_t>(bone)]);
        cluster->SetLinkMode(FbxCluster::eNormalize);
        FbxAMatrix identity;
        identity.SetIdentity();
        // The mesh node sits directly under the root with no offset and unit scale, so its bind
        // matrix is the identity.
        cluster->SetTransformMatrix(identity);
        // The influence count is declared ahead of the weights; a slot without a recorded count
        // declares 0.
        cluster->DeclareControlPointCount(b < source.m_counts.size() ? static_cast<int>(source.m_counts[b]) : 0);
        clusters[bone] = cluster;
        bySlot.push_back(cluster);
    }
    FbxSkin* skin = FbxSkin::Create(&out, "");
    for (auto& [bone, cluster] : clusters) {
        // The bind matrix of a bone is its global transform in the built hierarchy. Before
        // parenting, this would give only the bone's local transform.
        cluster->SetTransformLinkMatrix(
            boneNodes[static_cast<std::size_t>(bone)]->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot));
        skin->AddCluster(cluster);
    }
    // The weights are read again when the writer writes them.
    skin->SetArraysOnDemand([&source, bySlot](FbxSkin&) {
        // The skin source is held by reference and the slot list by copy: the first lives in the
        // scene, the second would end with this function.
        std::vector<scene::Influences> influences;
        source.m_make(influences);
        // Slots and weight lists are paired by position, and the shorter of the two ends the loop.
        for (std::size_t s = 0; s < bySlot.size() && s < influences.size(); ++s) {
            bySlot[s]->ReserveControlPoints(static_cast<int>(influences[s].size()));
            for (const auto& [point, weight] : influences[s])
                bySlot[s]->AddControlPointIndex(point, static_cast<double>(weight));
        }
    });
    mesh.AddDeformer(skin);
}

} // namespace

// Materials come first because meshes attach them, and skins last because they need both the
// meshes and the finished bone hierarchy.
void BuildFbxScene(const scene::Scene& source, FbxScene& out)
{
    const std::vector<FbxSurfacePhong*> materials = MakeMaterials(source, out);
    std::vector<FbxMesh*> meshes;
    for (const scene::Mesh& mesh : source.m_meshes)
        meshes.push_back(MakeMesh(source, mesh, materials, out));
    const std::vector<FbxNode*> bones = MakeSkeleton(source, out);
    for (const scene::Skin& skin : source.m_skins) {
        // A skin is left out entirely if its mesh or any one of its bones is out of range; its
        // mesh is still exported, just without that skin.
        bool bonesKnown = skin.m_mesh < meshes.size();
        for (std::int32_t bone : skin.m_bones)
            bonesKnown = bonesKnown && bone >= 0 && static_cast<std::size_t>(bone) < bones.size();
        if (bonesKnown)
            MakeSkin(skin, bones, *meshes[skin.m_mesh], out);
    }
}
