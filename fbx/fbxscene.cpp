/*
 * Builds and edits an FBX scene in memory: node tree, meshes, materials and skins. Creation goes
 * through CreateFbxObject, which hands the object to its manager, the owner, and lists it in a
 * scene if one is given; links between objects are plain pointers. Mesh polygons are written by a
 * Begin, Add, End sequence into one index array where a negative value closes a polygon, and the
 * size and vertex queries decode that array. Meshes and skins can instead register a maker and a
 * dropper for their arrays, which are fitted to the declared counts after the maker has run.
 */
#include "fbx/fbxscene.h"

#include <algorithm>
#include <cmath>

// The manager must not be null, as it takes ownership here. The scene may be null: managers'
// settings, exporters and scenes themselves are created that way and so appear in no scene's
// object list.
template <class T>
T* CreateFbxObject(FbxManager* manager, FbxScene* scene, const char* name)
{
    T* object = new T();
    object->m_name = name ? name : "";
    object->m_manager = manager;
    object->m_scene = scene;
    manager->Adopt(object);
    if (scene)
        scene->AddObject(object);
    return object;
}

FbxAMatrix FbxAMatrix::Inverse() const
{
    // The matrix must be invertible: a scaling of 0 on one axis makes the determinant 0, and the
    // inverse divides by it.
    return FbxAMatrix(glm::inverse(static_cast<const glm::dmat4&>(*this)));
}

// Example: t = (5, 0, 0), r = (0, 0, 90), s = (2, 1, 1) takes the point (1, 0, 0) to (2, 0, 0) by
// scaling, to (0, 2, 0) by rotation and to (5, 2, 0) by translation.
void FbxAMatrix::SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s)
{
    const double k = 3.141592653589793 / 180.0;
    double cx = std::cos(r.x * k), sx = std::sin(r.x * k);
    double cy = std::cos(r.y * k), sy = std::sin(r.y * k);
    double cz = std::cos(r.z * k), sz = std::sin(r.z * k);
    glm::dmat4 rx(1.0), ry(1.0), rz(1.0);
    // GLM indexes column first, so rx[1] is where the Y axis goes: (0, cx, sx). Swapping the
    // indices would turn the rotation the other way.
    rx[1][1] = cx, rx[1][2] = sx, rx[2][1] = -sx, rx[2][2] = cx;
    ry[0][0] = cy, ry[0][2] = -sy, ry[2][0] = sy, ry[2][2] = cy;
    rz[0][0] = cz, rz[0][1] = sz, rz[1][0] = -sz, rz[1][1] = cz;
    glm::dmat4 m = rz * ry * rx; // Euler XYZ: X is applied first
    // Scaling the columns equals multiplying by S on the right, so scaling acts before the
    // rotation. The translation column is set afterwards and stays unscaled.
    for (int c = 0; c < 3; ++c)
        m[c] *= s[c];
    m[3] = glm::dvec4(t.x, t.y, t.z, 1.0);
    *this = FbxAMatrix(m);
}

// ---- properties, objects, manager -------------------------------------------------------------

bool FbxProperty::ConnectSrcObject(FbxObject* object)
{
    if (!object)
        return false;
    // A repeated connection is listed once and still reports success.
    if (std::find(m_sources.begin(), m_sources.end(), object) == m_sources.end())
        m_sources.push_back(object);
    return true;
}

FbxObject* FbxProperty::GetSrcObject(int index) const
{
    return index >= 0 && index < GetSrcObjectCount() ? m_sources[static_cast<std::size_t>(index)] : nullptr;
}

void FbxObject::Destroy()
{
    // The scene must forget the pointer before Release frees the object, or its list would keep a
    // dangling entry.
    if (m_scene)
        m_scene->RemoveObject(this);
    // Release deletes this object, so no member may be touched after it.
    if (m_manager)
        m_manager->Release(this);
}

FbxManager* FbxManager::Create()
{
    return new FbxManager();
}

void FbxManager::Destroy()
{
    // Works because Create allocates with new, and the destructor is private. The caller's pointer
    // is dead afterwards, as are those to all objects the manager still held.
    delete this;
}

FbxManager::~FbxManager()
{
    // Scenes hold plain pointers only, so the order of destruction does not matter.
    m_objects.clear();
}

void FbxManager::Adopt(FbxObject* object)
{
    // The raw pointer becomes a unique_ptr here, so an object may be adopted only once; a second
    // entry would delete it twice.
    m_objects.emplace_back(object);
}

void FbxManager::Release(FbxObject* object)
{
    // Cleared first, so that GetIOSettings answers null rather than a freed object.
    if (object == m_ios)
        m_ios = nullptr;
    // A linear search by address. An object the manager does not hold is left alone; otherwise
    // erasing the unique_ptr deletes it.
    auto it = std::find_if(m_objects.begin(), m_objects.end(), [&](const auto& p) { return p.get() == object; });
    if (it != m_objects.end())
        m_objects.erase(it);
}

FbxIOSettings* FbxIOSettings::Create(FbxManager* manager, const char* name)
{
    return CreateFbxObject<FbxIOSettings>(manager, nullptr, name);
}

bool FbxIOSettings::GetBoolProp(const char* name, bool defaultValue) const
{
    auto it = m_bools.find(name);
    // The default answers only for a name that was never set; a stored false is returned as false.
    return it == m_bools.end() ? defaultValue : it->second;
}

FbxScene* FbxScene::Create(FbxManager* manager, const char* name)
{
    FbxScene* scene = CreateFbxObject<FbxScene>(manager, nullptr, name);
    // The root belongs to the scene but is not one of its listed objects (the file gives it id 0).
    scene->m_root = CreateFbxObject<FbxNode>(manager, scene, "RootNode");
    // Creating the root with the scene gives it its scene pointer but also lists it. It is the
    // only entry at this point, so removing the last one takes out exactly the root.
    scene->m_objects.pop_back();
    return scene;
}

void FbxScene::RemoveObject(FbxObject* object)
{
    // Keeps the order of the remaining objects, which the writer follows. An object not in the
    // list, such as the root, changes nothing.
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
}

// ---- node attributes ----------------------------------------------------------------------------

FbxSkeleton* FbxSkeleton::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxSkeleton>(scene->GetFbxManager(), scene, name);
}

int FbxGeometry::AddDeformer(FbxDeformer* deformer)
{
    if (!deformer)
        return -1;
    // The type is checked before the downcast. The skin's back pointer names the geometry it was
    // last added to.
    if (deformer->GetDeformerType() == FbxDeformer::eSkin)
        static_cast<FbxSkin*>(deformer)->m_geometry = this;
    m_deformers.push_back(deformer);
    return static_cast<int>(m_deformers.size()) - 1;
}

FbxMesh* FbxMesh::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxMesh>(scene->GetFbxManager(), scene, name);
}

void FbxMesh::InitControlPoints(int count)
{
    // A negative count gives an empty array; cast directly, it would become a huge unsigned size.
    // Earlier points are discarded, and pointers from GetControlPoints with them.
    m_controlPoints.assign(static_cast<std::size_t>(std::max(count, 0)), FbxVector4(0, 0, 0, 1));
}

// Stores the counts, empties the mesh and registers two functions: one makes the arrays and fits
// them to the counts, the other drops them. Both hold this mesh's address, so it must outlive
// their use.
void FbxMesh::SetArraysOnDemand(const DeclaredCounts& counts, std::function<void(FbxMesh&)> make)
{
    m_declared = counts;
    DropArrays();
    m_arrays.Set(
        [this, make = std::move(make)] {
            make(*this);
            // The writer reads as many values as declared, whatever the maker made.
            const std::size_t points = static_cast<std::size_t>(std::max(m_declared.m_controlPoints, 0));
            // Missing points are added at the origin and surplus ones cut off: with 4 declared and
            // 3 made, the fourth is (0, 0, 0, 1).
            m_controlPoints.resize(points, FbxVector4(0, 0, 0, 1));
            m_polygonIndex.resize(static_cast<std::size_t>(std::max(m_declared.m_polygonVertices, 0)));
            // Normals, tangents and UVs map by control point, so each needs as many values as
            // there are points. Material elements hold indices instead and are left out.
            auto fit = [points](auto& elements) {
                for (auto& e : elements)
                    e->GetDirectArray().SetCount(static_cast<int>(points));
            };
            fit(m_normals);
            fit(m_tangents);
            fit(m_uvs);
        },
        [this] { DropArrays(); });
}

void FbxMesh::DropArrays()
{
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<FbxVector4>().swap(m_controlPoints);
    std::vector<int>().swap(m_polygonIndex);
    std::vector<int>().swap(m_polygonStarts);
    // The polygon state goes with the arrays, so that a maker starts at polygon 0 with none open.
    m_polygonCount = 0;
    m_polygonBegin = 0;
    m_inPolygon = false;
    auto drop = [](auto& elements) {
        for (auto& e : elements) {
            // Only the values go. The element objects stay, so pointers returned by the Create
            // calls remain valid, as do their modes and names.
            e->GetDirectArray().Clear();
            e->GetDirectArray().Shrink();
        }
    };
    drop(m_normals);
    drop(m_tangents);
    drop(m_uvs);
}

// Elements are allocated one by one, so the returned pointer stays valid when the list grows.
template <class T>
static T* AddElement(std::vector<std::unique_ptr<T>>& list)
{
    list.push_back(std::make_unique<T>());
    return list.back().get();
}

template <class T>
static T* ElementAt(const std::vector<std::unique_ptr<T>>& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)].get() : nullptr;
}

FbxGeometryElementNormal* FbxMesh::CreateElementNormal() { return AddElement(m_normals); }
FbxGeometryElementTangent* FbxMesh::CreateElementTangent() { return AddElement(m_tangents); }
FbxGeometryElementMaterial* FbxMesh::CreateElementMaterial() { return AddElement(m_materials); }

FbxGeometryElementUV* FbxMesh::CreateElementUV(const char* uvSetName, FbxLayerElement::EType textureType)
{
    FbxGeometryElementUV* uv = AddElement(m_uvs);
    uv->SetName(uvSetName);
    uv->m_textureType = textureType;
    return uv;
}

FbxGeometryElementNormal* FbxMesh::GetElementNormal(int index) const { return ElementAt(m_normals, index); }
FbxGeometryElementTangent* FbxMesh::GetElementTangent(int index) const { return ElementAt(m_tangents, index); }
FbxGeometryElementUV* FbxMesh::GetElementUV(int index) const { return ElementAt(m_uvs, index); }
FbxGeometryElementMaterial* FbxMesh::GetElementMaterial(int index) const { return ElementAt(m_materials, index); }

FbxGeometryElementUV* FbxMesh::GetElementUV(const char* uvSetName) const
{
    // The first element of that name wins, and a null name is looked up as the empty name.
    for (const auto& uv : m_uvs)
        if (std::string(uv->GetName()) == (uvSetName ? uvSetName : ""))
            return uv.get();
    return nullptr;
}

void FbxMesh::BeginPolygon(int material, int texture, int group, bool legacy)
{
    (void)texture;
    (void)group;
    (void)legacy;
    // Closes a polygon left open, so its corners do not run into the new one's.
    if (m_inPolygon)
        EndPolygon();
    m_inPolygon = true;
    m_polygonBegin = m_polygonIndex.size();
    FbxGeometryElementMaterial* element = GetElementMaterial();
    // One entry per polygon, added before its corners are known; EndPolygon takes it back if none
    // arrive. A negative material is stored as 0.
    if (element && element->GetMappingMode() == FbxLayerElement::eByPolygon)
        element->GetIndexArray().Add(material < 0 ? 0 : material);
}

void FbxMesh::AddPolygon(int index, int textureUVIndex)
{
    (void)textureUVIndex;
    // Negative values in the array mark polygon ends, so a negative index must not get in. Corners
    // outside Begin and End are ignored.
    if (m_inPolygon && index >= 0)
        m_polygonIndex.push_back(index);
}

void FbxMesh::EndPolygon()
{
    if (!m_inPolygon)
        return;
    m_inPolygon = false;
    if (m_polygonIndex.size() == m_polygonBegin) {
        FbxGeometryElementMaterial* element = GetElementMaterial();
        // Removes the entry BeginPolygon added, keeping material indices in step with the
        // polygons.
        if (element && element->GetMappingMode() == FbxLayerElement::eByPolygon)
            element->GetIndexArray().SetCount(element->GetIndexArray().GetCount() - 1);
        return;
    }
    // Marks the last corner: 4, 7, 9 is stored as 4, 7, -10. The extra 1 lets index 0 be marked
    // too, as -1.
    m_polygonIndex.back() = -(m_polygonIndex.back() + 1);
    ++m_polygonCount;
    m_polygonStarts.clear();
}

// Rebuilds the cached starts when their number differs from the polygon count. For 4, 7, -10, 0,
// 1, 2, -4 the negatives at 2 and 6 close two polygons, giving starts 0 and 3.
const std::vector<int>& FbxMesh::PolygonStarts() const
{
    if (static_cast<int>(m_polygonStarts.size()) != m_polygonCount) {
        m_polygonStarts.clear();
        m_polygonStarts.reserve(static_cast<std::size_t>(m_polygonCount));
        int start = 0;
        for (std::size_t k = 0; k < m_polygonIndex.size(); ++k) {
            if (m_polygonIndex[k] < 0) {
                m_polygonStarts.push_back(start);
                start = static_cast<int>(k) + 1;
            }
        }
    }
    return m_polygonStarts;
}

int FbxMesh::GetPolygonSize(int polygon) const
{
    // Tests the polygons actually present, not the declared count: while the arrays are dropped,
    // every index gives -1.
    if (polygon < 0 || polygon >= m_polygonCount)
        return -1;
    const std::vector<int>& starts = PolygonStarts();
    std::size_t p = static_cast<std::size_t>(polygon);
    // A polygon ends where the next starts, the last one at the end of the array: starts 0 and 3
    // with 7 entries give sizes 3 and 4.
    int end = p + 1 < starts.size() ? starts[p + 1] : static_cast<int>(m_polygonIndex.size());
    // An open polygon's corners follow the last closed one; they are not part of it.
    if (p + 1 == starts.size() && m_inPolygon)
        end = static_cast<int>(m_polygonBegin);
    return end - starts[p];
}

int FbxMesh::GetPolygonVertex(int polygon, int position) const
{
    int size = GetPolygonSize(polygon);
    // An invalid polygon has size -1, so this test rejects it as well, before the starts are
    // indexed.
    if (position < 0 || position >= size)
        return -1;
    int v = m_polygonIndex[static_cast<std::size_t>(PolygonStarts()[static_cast<std::size_t>(polygon)] + position)];
    // Undoes the end mark: -10 gives 9.
    return v < 0 ? -(v + 1) : v;
}

// ---- materials and textures ---------------------------------------------------------------------

FbxSurfacePhong* FbxSurfacePhong::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxSurfacePhong>(scene->GetFbxManager(), scene, name);
}

std::vector<const FbxProperty*> FbxSurfacePhong::Channels() const
{
    // The pointers lead into this material and are valid as long as it lives. A new channel must
    // be added here to be among the properties the writer is given.
    return {&Emissive,  &EmissiveFactor,   &Ambient,            &AmbientFactor, &Diffuse,
            &DiffuseFactor, &NormalMap,    &Bump,               &BumpFactor,    &TransparentColor,
            &TransparencyFactor, &Specular, &SpecularFactor,    &Shininess,     &Reflection,
            &ReflectionFactor};
}

FbxFileTexture* FbxFileTexture::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxFileTexture>(scene->GetFbxManager(), scene, name);
}

// ---- nodes --------------------------------------------------------------------------------------

FbxNode* FbxNode::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxNode>(scene->GetFbxManager(), scene, name);
}

FbxNodeAttribute* FbxNode::SetNodeAttribute(FbxNodeAttribute* attribute)
{
    FbxNodeAttribute* previous = m_attribute;
    // The old attribute may have been given to another node since, so its back pointer is cleared
    // only if it still names this one. Clearing before setting also makes it harmless to set the
    // same attribute again. The old attribute is not freed.
    if (previous && previous->m_node == this)
        previous->m_node = nullptr;
    m_attribute = attribute;
    if (attribute)
        attribute->m_node = this;
    return previous;
}

FbxMesh* FbxNode::GetMesh() const
{
    // The type check is what makes the static_cast valid; a skeleton or no attribute gives null.
    return m_attribute && m_attribute->GetAttributeType() == FbxNodeAttribute::eMesh ? static_cast<FbxMesh*>(m_attribute)
                                                                                      : nullptr;
}

FbxSkeleton* FbxNode::GetSkeleton() const
{
    return m_attribute && m_attribute->GetAttributeType() == FbxNodeAttribute::eSkeleton
               ? static_cast<FbxSkeleton*>(m_attribute)
               : nullptr;
}

bool FbxNode::AddChild(FbxNode* child)
{
    if (!child)
        return false;
    // The walk starts at this node, so it refuses the node itself and its ancestors. A cycle would
    // make the parent loop in EvaluateGlobalTransform endless. Nothing has been changed yet when
    // it refuses.
    for (const FbxNode* n = this; n; n = n->m_parent)
        if (n == child)
            return false;
    // Leaving the former parent first keeps a node in one child list. Adding a child again to the
    // same parent moves it to the end.
    if (child->m_parent) {
        auto& siblings = child->m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->m_parent = this;
    m_children.push_back(child);
    return true;
}

int FbxNode::AddMaterial(FbxSurfaceMaterial* material)
{
    if (!material)
        return -1;
    m_materials.push_back(material);
    // The position in this list is what the mesh's material element refers to, so the order of
    // calls matters.
    return static_cast<int>(m_materials.size()) - 1;
}

// The arguments have no effect: the matrix is built from the current Lcl values at each call.
// SetTRS does not read the fourth components passed here.
FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime, EPivotSet, bool, bool) const
{
    FbxAMatrix m;
    FbxDouble3 t = LclTranslation.Get(), r = LclRotation.Get(), s = LclScaling.Get();
    m.SetTRS(FbxVector4(t, 1.0), FbxVector4(r, 0.0), FbxVector4(s, 0.0));
    return m;
}

FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime time, EPivotSet pivotSet, bool applyTarget, bool forceEval) const
{
    glm::dmat4 m = EvaluateLocalTransform(time, pivotSet, applyTarget, forceEval);
    // Each ancestor multiplies from the left, ending with the topmost. A child at (1, 0, 0) under
    // a parent at (0, 10, 0) with scaling 2 ends up at (2, 10, 0). Nothing is cached, so a moved
    // ancestor shows in the next call.
    for (const FbxNode* p = m_parent; p; p = p->m_parent)
        m = static_cast<const glm::dmat4&>(p->EvaluateLocalTransform(time, pivotSet, applyTarget, forceEval)) * m;
    return FbxAMatrix(m);
}

// ---- deformers ----------------------------------------------------------------------------------

FbxCluster* FbxCluster::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxCluster>(scene->GetFbxManager(), scene, name);
}

void FbxCluster::AddControlPointIndex(int index, double weight)
{
    // Skips index and weight together, so that entry k of one array keeps belonging to entry k of
    // the other.
    if (index < 0)
        return;
    m_indices.push_back(index);
    m_weights.push_back(weight);
}

void FbxCluster::DropControlPoints()
{
    // The declared count is kept, so GetControlPointIndicesCount still answers it while the arrays
    // are empty.
    std::vector<int>().swap(m_indices);
    std::vector<double>().swap(m_weights);
}

void FbxSkin::SetArraysOnDemand(std::function<void(FbxSkin&)> make)
{
    for (FbxCluster* cluster : m_clusters)
        cluster->DropControlPoints();
    // The functions go through m_clusters when they run, so clusters added to the skin after this
    // call are covered too.
    m_arrays.Set(
        [this, make = std::move(make)] {
            make(*this);
            // The writer reads as many values as each cluster declared, whatever the maker made.
            for (FbxCluster* cluster : m_clusters) {
                // A cluster that declared no count keeps whatever the maker gave it.
                if (cluster->m_declared < 0)
                    continue;
                // Both arrays are cut or padded alike: with 3 declared and 2 made, the third entry
                // is control point 0 with weight 0.
                cluster->m_indices.resize(static_cast<std::size_t>(cluster->m_declared));
                cluster->m_weights.resize(static_cast<std::size_t>(cluster->m_declared));
            }
        },
        [this] {
                     for (FbxCluster* cluster : m_clusters)
                         cluster->DropControlPoints();
                 });
}

void FbxCluster::ReserveControlPoints(int count)
{
    // Sets aside memory without changing the counts. The count must not be negative, as it is cast
    // to an unsigned size.
    m_indices.reserve(static_cast<std::size_t>(count));
    m_weights.reserve(static_cast<std::size_t>(count));
}

FbxSkin* FbxSkin::Create(FbxScene* scene, const char* name)
{
    return CreateFbxObject<FbxSkin>(scene->GetFbxManager(), scene, name);
}

bool FbxSkin::AddCluster(FbxCluster* cluster)
{
    // A cluster belongs to one skin for good, since m_skin is not reset here or by
    // DropControlPoints. Adding it again to its own skin succeeds without listing it twice.
    if (!cluster || (cluster->m_skin && cluster->m_skin != this))
        return false;
    if (cluster->m_skin == this)
        return true;
    cluster->m_skin = this;
    m_clusters.push_back(cluster);
    return true;
}

FbxExporter* FbxExporter::Create(FbxManager* manager, const char* name)
{
    return CreateFbxObject<FbxExporter>(manager, nullptr, name);
}
