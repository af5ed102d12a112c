// The project's own FBX scene model: the operations of the Autodesk FBX SDK that the export calls
// under the SDK's names, with the results its callers rely on. There is no SDK here;
// fbxwriter.cpp turns a scene into a binary FBX 7.4 file.
//
// How the export phases use it:
//
//   FbxManager* manager = FbxManager::Create();                  // owns every object below
//   FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT); // "IOSRoot"
//   manager->SetIOSettings(ios);
//   FbxScene* scene = FbxScene::Create(manager, "My Scene");
//
//   // Materials
//   FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, "mat3-12");
//   phong->Diffuse.Set(FbxDouble3(r, g, b));  phong->TransparencyFactor.Set(a);
//   phong->ShadingModel.Set("Phong");
//   FbxFileTexture* tex = FbxFileTexture::Create(scene, "tex-12");
//   tex->SetFileName("dds/body/12.dds");  tex->SetTextureUse(FbxTexture::eStandard); ...
//   phong->Diffuse.ConnectSrcObject(tex);    // also NormalMap, Specular, Ambient, ...
//
//   // Meshes
//   FbxMesh* mesh = FbxMesh::Create(scene, "body_00_00");
//   mesh->InitControlPoints(n);  FbxVector4* cp = mesh->GetControlPoints();  cp[v] = FbxVector4(x, y, z, 1);
//   FbxGeometryElementNormal* en = mesh->CreateElementNormal();
//   en->SetMappingMode(FbxGeometryElement::eByControlPoint);  en->SetReferenceMode(FbxGeometryElement::eDirect);
//   en->GetDirectArray().Add(FbxVector4(nx, ny, nz, 1));
//   FbxGeometryElementUV* uv = mesh->CreateElementUV("DiffuseUV", FbxLayerElement::eTextureDiffuse);
//   uv->GetDirectArray().Add(FbxVector2(u, v));
//   mesh->BeginPolygon(-1, -1, -1, false); mesh->AddPolygon(a, -1); ...; mesh->EndPolygon();
//   FbxNode* node = FbxNode::Create(scene, "body_00_00");
//   node->SetNodeAttribute(mesh);  node->SetShadingMode(FbxNode::eTextureShading);
//   node->LclScaling.Set(FbxDouble3(1, 1, 1));  node->LclTranslation.Set(FbxDouble3(0, 0, 0));
//   FbxGeometryElementMaterial* em = mesh->CreateElementMaterial();
//   em->SetMappingMode(FbxGeometryElement::eAllSame); em->SetReferenceMode(FbxGeometryElement::eIndexToDirect);
//   em->GetIndexArray().Add(0);
//   node->AddMaterial(phong);  scene->GetRootNode()->AddChild(node);
//
//   // The converter's meshes do not keep their values: they are made when the writer reads them
//   FbxMesh::DeclaredCounts counts;  counts.m_controlPoints = n;  counts.m_polygons = t;  ...
//   mesh->SetArraysOnDemand(counts, [source](FbxMesh& m) { m.InitControlPoints(n); ...; m.EndPolygon(); });
//
//   // Skeleton
//   FbxSkeleton* sk = FbxSkeleton::Create(scene, name);  sk->SetSkeletonType(FbxSkeleton::eLimbNode);
//   FbxNode* bone = FbxNode::Create(scene, name);  bone->SetNodeAttribute(sk);
//   bone->LclScaling.Set(...); bone->LclTranslation.Set(...); bone->LclRotation.Set(...);  // degrees, XYZ
//   parent->AddChild(bone);  scene->GetRootNode()->AddChild(rootBone);
//
//   // Skin
//   FbxCluster* cl = FbxCluster::Create(scene, "");  cl->SetLink(bone);
//   cl->SetLinkMode(FbxCluster::eNormalize);  cl->SetTransformMatrix(identity);
//   cl->AddControlPointIndex(v, w);     // or, made on demand: cl->DeclareControlPointCount(k) and
//                                       // skin->SetArraysOnDemand([...](FbxSkin&) { cl->AddControlPointIndex(v, w); })
//   FbxSkin* skin = FbxSkin::Create(scene, "");
//   cl->SetTransformLinkMatrix(bone->EvaluateGlobalTransform(FBXSDK_TIME_INFINITE, FbxNode::eSourcePivot));
//   skin->AddCluster(cl);  mesh->AddDeformer(skin);
//
//   // Export
//   FbxExporter* exporter = FbxExporter::Create(manager, "");
//   if (exporter->Initialize(path, -1, manager->GetIOSettings())) {
//       ios->SetBoolProp(EXP_FBX_MATERIAL, true); ...
//       exporter->Export(scene);          // false (with GetStatus().GetErrorString()) when not written
//       exporter->Destroy();
//   }
//   manager->Destroy();                   // frees every object created in it
//
// Vectors and matrices are GLM types under the SDK's names: FbxDouble3 = glm::dvec3, FbxVector4 =
// glm::dvec4, FbxVector2 = glm::dvec2, FbxAMatrix = glm::dmat4 with SetIdentity / Inverse (column-major,
// m[3] is the translation column, as in the model's matrices).
//
// What differs from the SDK, knowingly:
// - Only the classes, properties and calls the export needs exist; "Create" never fails.
// - A node's transform is T * R * S from its Lcl properties (rotation in degrees, Euler XYZ: X applied
//   first); there are no pivots, pre/post rotations or limits. A child's global transform is its
//   parent's global times its local (the file says so with InheritType 1), so EvaluateGlobalTransform
//   agrees with what importers compute.
// - Objects live as long as their manager. Destroy() frees at once; it is meant for the exporter and the
//   manager (as the driver uses it): an object others still point to must not be destroyed.
// - The writer stores everything set here that an importer reads; see fbxwriter.h for what it writes.
// - A mesh's or a skin's arrays may be made on demand (SetArraysOnDemand, fbxondemand.h): the object
//   then answers its counts as declared and holds its values only while the writer reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "fbx/fbxondemand.h"
#include "fbx/fbxrecord.h"

using FbxDouble = double;
using FbxDouble2 = glm::dvec2;
using FbxDouble3 = glm::dvec3;
using FbxDouble4 = glm::dvec4;
using FbxVector2 = glm::dvec2;
using FbxVector4 = glm::dvec4;
using FbxString = std::string;
using FbxTime = std::int64_t;

inline constexpr FbxTime FBXSDK_TIME_INFINITE = std::numeric_limits<std::int64_t>::max();

// IO settings property names the driver sets.
#define IOSROOT "IOSRoot"
#define EXP_FBX_MATERIAL "Export|AdvOptGrp|Fbx|Material"
#define EXP_FBX_TEXTURE "Export|AdvOptGrp|Fbx|Texture"
#define EXP_FBX_EMBEDDED "Export|AdvOptGrp|Fbx|EMBEDDED"
#define EXP_FBX_SHAPE "Export|AdvOptGrp|Fbx|Shape"
#define EXP_FBX_GOBO "Export|AdvOptGrp|Fbx|Gobo"
#define EXP_FBX_ANIMATION "Export|AdvOptGrp|Fbx|Animation"
#define EXP_FBX_GLOBAL_SETTINGS "Export|AdvOptGrp|Fbx|Global_Settings"

// An affine 4x4 matrix (column-major, like glm::dmat4, which it is).
struct FbxAMatrix : glm::dmat4 {
    FbxAMatrix() : glm::dmat4(1.0) {}
    FbxAMatrix(const glm::dmat4& m) : glm::dmat4(m) {}
    void SetIdentity() { *this = FbxAMatrix(); }
    FbxAMatrix Inverse() const;
    // Translation, rotation (degrees, Euler XYZ) and scaling; the matrix is T * R * S.
    void SetTRS(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);
    FbxVector4 GetT() const { return FbxVector4((*this)[3][0], (*this)[3][1], (*this)[3][2], 1.0); }
    const double* Data() const { return &(*this)[0][0]; }
};

class FbxManager;
class FbxScene;
class FbxNode;
class FbxObject;
class FbxIOSettings;
class FbxSkin;

// A typed property of an object. Material channels also carry the objects (textures) connected to
// them; `FileName` is the name the FBX file uses for the property ("DiffuseColor" for Diffuse).
class FbxProperty {
public:
    explicit FbxProperty(const char* fileName = "") : m_fileName(fileName) {}
    virtual ~FbxProperty() = default;
    // Connects a source object (a texture to a material channel). Connecting no object does nothing.
    bool ConnectSrcObject(FbxObject* object);
    int GetSrcObjectCount() const { return static_cast<int>(m_sources.size()); }
    FbxObject* GetSrcObject(int index = 0) const;
    const char* GetFileName() const { return m_fileName; }

private:
    const char* m_fileName;
    std::vector<FbxObject*> m_sources;
};

template <class T>
class FbxPropertyT : public FbxProperty {
public:
    explicit FbxPropertyT(const char* fileName = "", const T& value = T()) : FbxProperty(fileName), m_value(value) {}
    bool Set(const T& value)
    {
        m_value = value;
        m_set = true;
        return true;
    }
    T Get() const { return m_value; }
    // Whether Set was called (the writer writes a channel's value only then, or when it must).
    bool IsSet() const { return m_set; }

private:
    T m_value;
    bool m_set = false;
};

// Base of every object: a name, its manager, and the scene it was created in (if any).
class FbxObject {
public:
    virtual ~FbxObject() = default;
    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name ? name : ""; }
    FbxManager* GetFbxManager() const { return m_manager; }
    FbxScene* GetScene() const { return m_scene; }
    // Frees the object now (see the header comment for the limits).
    virtual void Destroy();

protected:
    FbxObject() = default;
    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;
    template <class T>
    friend T* CreateFbxObject(FbxManager* manager, FbxScene* scene, const char* name);

    std::string m_name;
    FbxManager* m_manager = nullptr;
    FbxScene* m_scene = nullptr;
};

// Owns every object created in it, scenes and their contents included.
class FbxManager {
public:
    static FbxManager* Create();
    // Frees the manager and everything created in it.
    void Destroy();

    void SetIOSettings(FbxIOSettings* ios) { m_ios = ios; }
    FbxIOSettings* GetIOSettings() const { return m_ios; }

    void Adopt(FbxObject* object);     // takes ownership (used by the Create functions)
    void Release(FbxObject* object);   // frees one object (FbxObject::Destroy)
    std::size_t GetObjectCount() const { return m_objects.size(); }

private:
    FbxManager() = default;
    ~FbxManager();
    std::vector<std::unique_ptr<FbxObject>> m_objects;
    FbxIOSettings* m_ios = nullptr;
};

// Boolean export options by their SDK path. The writer honours Material and Texture; EMBEDDED is
// stored but nothing is ever embedded (textures are referenced by path).
class FbxIOSettings : public FbxObject {
public:
    static FbxIOSettings* Create(FbxManager* manager, const char* name);
    void SetBoolProp(const char* name, bool value) { m_bools[name] = value; }
    bool GetBoolProp(const char* name, bool defaultValue) const;

private:
    std::map<std::string, bool> m_bools;
};

// Base of what a node carries (mesh, skeleton).
class FbxNodeAttribute : public FbxObject {
public:
    enum EType { eUnknown, eNull, eMarker, eSkeleton, eMesh };
    virtual EType GetAttributeType() const = 0;
    FbxNode* GetNode() const { return m_node; }

private:
    friend class FbxNode;
    FbxNode* m_node = nullptr;
};

class FbxSkeleton : public FbxNodeAttribute {
public:
    enum EType { eRoot, eLimb, eLimbNode, eEffector };
    static FbxSkeleton* Create(FbxScene* scene, const char* name);
    void SetSkeletonType(EType type) { m_type = type; }
    EType GetSkeletonType() const { return m_type; }
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eSkeleton; }
    FbxPropertyT<FbxDouble> Size{"Size", 100.0};

private:
    EType m_type = eRoot;
};

// A growable array of a layer element (direct values or indices).
template <class T>
class FbxLayerElementArrayTemplate {
public:
    int Add(const T& value)
    {
        m_items.push_back(value);
        return static_cast<int>(m_items.size()) - 1;
    }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    T GetAt(int index) const { return m_items[static_cast<std::size_t>(index)]; }
    void SetAt(int index, const T& value) { m_items[static_cast<std::size_t>(index)] = value; }
    void SetCount(int count) { m_items.resize(static_cast<std::size_t>(count)); }
    void Resize(int count) { SetCount(count); }
    void Reserve(int count) { m_items.reserve(static_cast<std::size_t>(count)); }
    void Clear() { m_items.clear(); }
    void Shrink() { m_items.shrink_to_fit(); }
    T& operator[](int index) { return m_items[static_cast<std::size_t>(index)]; }
    const T& operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }
    const std::vector<T>& Items() const { return m_items; }

private:
    std::vector<T> m_items;
};

class FbxLayerElement {
public:
    enum EType { eUnknown, eNormal, eBiNormal, eTangent, eMaterial, eTextureDiffuse, eTextureNormalMap,
                 eTextureSpecular, eTextureAmbient };
    enum EMappingMode { eNone, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
    enum EReferenceMode { eDirect, eIndex, eIndexToDirect };

    virtual ~FbxLayerElement() = default;
    void SetMappingMode(EMappingMode mode) { m_mapping = mode; }
    EMappingMode GetMappingMode() const { return m_mapping; }
    void SetReferenceMode(EReferenceMode mode) { m_reference = mode; }
    EReferenceMode GetReferenceMode() const { return m_reference; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    const char* GetName() const { return m_name.c_str(); }
    FbxLayerElementArrayTemplate<int>& GetIndexArray() { return m_index; }
    const FbxLayerElementArrayTemplate<int>& GetIndexArray() const { return m_index; }

private:
    EMappingMode m_mapping = eNone;
    EReferenceMode m_reference = eDirect;
    std::string m_name;
    FbxLayerElementArrayTemplate<int> m_index;
};
using FbxGeometryElement = FbxLayerElement;

template <class T>
class FbxLayerElementTemplate : public FbxLayerElement {
public:
    FbxLayerElementArrayTemplate<T>& GetDirectArray() { return m_direct; }
    const FbxLayerElementArrayTemplate<T>& GetDirectArray() const { return m_direct; }

private:
    FbxLayerElementArrayTemplate<T> m_direct;
};

class FbxGeometryElementNormal : public FbxLayerElementTemplate<FbxVector4> {};
class FbxGeometryElementTangent : public FbxLayerElementTemplate<FbxVector4> {};
class FbxGeometryElementUV : public FbxLayerElementTemplate<FbxVector2> {
public:
    FbxLayerElement::EType m_textureType = eTextureDiffuse;
};
// The material element has only an index array: indices into the node's materials.
class FbxGeometryElementMaterial : public FbxLayerElement {};

class FbxDeformer : public FbxObject {
public:
    enum EDeformerType { eUnknown, eSkin };
    virtual EDeformerType GetDeformerType() const = 0;
};

// Geometry that can carry deformers (skins).
class FbxGeometry : public FbxNodeAttribute {
public:
    int AddDeformer(FbxDeformer* deformer);
    int GetDeformerCount() const { return static_cast<int>(m_deformers.size()); }
    FbxDeformer* GetDeformer(int index) const { return m_deformers[static_cast<std::size_t>(index)]; }

private:
    std::vector<FbxDeformer*> m_deformers;
};

class FbxMesh : public FbxGeometry {
public:
    static FbxMesh* Create(FbxScene* scene, const char* name);
    FbxNodeAttribute::EType GetAttributeType() const override { return FbxNodeAttribute::eMesh; }

    // Control points: the array has the requested length (zero-filled, w = 1) and is written in place.
    void InitControlPoints(int count);
    FbxVector4* GetControlPoints() { return m_controlPoints.data(); }
    const FbxVector4* GetControlPoints() const { return m_controlPoints.data(); }
    int GetControlPointsCount() const
    {
        return m_arrays.Deferred() ? m_declared.m_controlPoints : static_cast<int>(m_controlPoints.size());
    }

    // Not in the SDK: the mesh's control points, layer element values and polygons made only while
    // the writer reads them (fbxondemand.h). `make` fills them through the calls above, as many as
    // declared here; every layer element must exist already and map by control point, directly.
    // The counts then answer as declared, and the arrays are empty while not made.
    struct DeclaredCounts {
        int m_controlPoints = 0;
        int m_polygons = 0;
        int m_polygonVertices = 0;
    };
    void SetArraysOnDemand(const DeclaredCounts& counts, std::function<void(FbxMesh&)> make);
    FbxArraysOnDemand& ArraysOnDemand() const { return m_arrays; }
    void SetControlPointAt(const FbxVector4& point, int index) { m_controlPoints[static_cast<std::size_t>(index)] = point; }

    // Layer elements. The k-th element of a kind goes to layer k of the file. Elements are owned by the mesh.
    FbxGeometryElementNormal* CreateElementNormal();
    FbxGeometryElementTangent* CreateElementTangent();
    FbxGeometryElementUV* CreateElementUV(const char* uvSetName,
                                          FbxLayerElement::EType textureType = FbxLayerElement::eTextureDiffuse);
    FbxGeometryElementMaterial* CreateElementMaterial();
    int GetElementNormalCount() const { return static_cast<int>(m_normals.size()); }
    int GetElementTangentCount() const { return static_cast<int>(m_tangents.size()); }
    int GetElementUVCount() const { return static_cast<int>(m_uvs.size()); }
    int GetElementMaterialCount() const { return static_cast<int>(m_materials.size()); }
    FbxGeometryElementNormal* GetElementNormal(int index = 0) const;
    FbxGeometryElementTangent* GetElementTangent(int index = 0) const;
    FbxGeometryElementUV* GetElementUV(int index = 0) const;
    FbxGeometryElementUV* GetElementUV(const char* uvSetName) const; // null when there is none
    FbxGeometryElementMaterial* GetElementMaterial(int index = 0) const;

    // Polygons. `material` >= 0 is recorded when the material element maps by polygon. A polygon without
    // corners is dropped; negative control point indices are ignored.
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    void AddPolygon(int index, int textureUVIndex = -1);
    void EndPolygon();
    void ReservePolygonCount(int count) { (void)count; }
    void ReservePolygonVertexCount(int count) { m_polygonIndex.reserve(static_cast<std::size_t>(count)); }
    int GetPolygonCount() const { return m_arrays.Deferred() ? m_declared.m_polygons : m_polygonCount; }
    int GetPolygonSize(int polygon) const;
    int GetPolygonVertex(int polygon, int position) const;
    int GetPolygonVertexCount() const
    {
        return m_arrays.Deferred() ? m_declared.m_polygonVertices : static_cast<int>(m_polygonIndex.size());
    }
    // The polygons as the file stores them (PolygonVertexIndex): every corner's control point in order,
    // the last corner of each polygon as -(index + 1).
    const std::vector<int>& GetPolygonIndexArray() const { return m_polygonIndex; }

private:
    void DropArrays();
    mutable FbxArraysOnDemand m_arrays;
    DeclaredCounts m_declared;
    std::vector<FbxVector4> m_controlPoints;
    std::vector<int> m_polygonIndex;
    int m_polygonCount = 0;
    std::size_t m_polygonBegin = 0; // where the open polygon starts
    bool m_inPolygon = false;
    // Where each polygon starts, made only when asked for (GetPolygonSize, GetPolygonVertex).
    mutable std::vector<int> m_polygonStarts;
    const std::vector<int>& PolygonStarts() const;
    std::vector<std::unique_ptr<FbxGeometryElementNormal>> m_normals;
    std::vector<std::unique_ptr<FbxGeometryElementTangent>> m_tangents;
    std::vector<std::unique_ptr<FbxGeometryElementUV>> m_uvs;
    std::vector<std::unique_ptr<FbxGeometryElementMaterial>> m_materials;
};

class FbxTexture;

class FbxSurfaceMaterial : public FbxObject {
public:
    FbxPropertyT<FbxString> ShadingModel{"ShadingModel", "Phong"};
    // The properties to write, in file order (for the writer).
    virtual std::vector<const FbxProperty*> Channels() const { return {}; }
};

// Lambert channels plus the Phong ones; defaults are the SDK's.
class FbxSurfacePhong : public FbxSurfaceMaterial {
public:
    static FbxSurfacePhong* Create(FbxScene* scene, const char* name);

    FbxPropertyT<FbxDouble3> Emissive{"EmissiveColor", FbxDouble3(0, 0, 0)};
    FbxPropertyT<FbxDouble> EmissiveFactor{"EmissiveFactor", 1.0};
    FbxPropertyT<FbxDouble3> Ambient{"AmbientColor", FbxDouble3(0.2, 0.2, 0.2)};
    FbxPropertyT<FbxDouble> AmbientFactor{"AmbientFactor", 1.0};
    FbxPropertyT<FbxDouble3> Diffuse{"DiffuseColor", FbxDouble3(0.8, 0.8, 0.8)};
    FbxPropertyT<FbxDouble> DiffuseFactor{"DiffuseFactor", 1.0};
    FbxPropertyT<FbxDouble3> NormalMap{"NormalMap", FbxDouble3(0, 0, 0)};
    FbxPropertyT<FbxDouble3> Bump{"Bump", FbxDouble3(0, 0, 0)};
    FbxPropertyT<FbxDouble> BumpFactor{"BumpFactor", 1.0};
    FbxPropertyT<FbxDouble3> TransparentColor{"TransparentColor", FbxDouble3(0, 0, 0)};
    FbxPropertyT<FbxDouble> TransparencyFactor{"TransparencyFactor", 0.0};
    FbxPropertyT<FbxDouble3> Specular{"SpecularColor", FbxDouble3(0.2, 0.2, 0.2)};
    FbxPropertyT<FbxDouble> SpecularFactor{"SpecularFactor", 1.0};
    FbxPropertyT<FbxDouble> Shininess{"ShininessExponent", 20.0};
    FbxPropertyT<FbxDouble3> Reflection{"ReflectionColor", FbxDouble3(0, 0, 0)};
    FbxPropertyT<FbxDouble> ReflectionFactor{"ReflectionFactor", 1.0};

    std::vector<const FbxProperty*> Channels() const override;
};

class FbxTexture : public FbxObject {
public:
    enum ETextureUse { eStandard, eShadowMap, eLightMap, eSphericalReflectionMap, eSphereReflectionMap, eBumpNormalMap };
    enum EMappingType { eNull, ePlanar, eSpherical, eCylindrical, eBox, eFace, eUV, eEnvironment };
    void SetTextureUse(ETextureUse use) { m_use = use; }
    ETextureUse GetTextureUse() const { return m_use; }
    void SetMappingType(EMappingType type) { m_mapping = type; }
    EMappingType GetMappingType() const { return m_mapping; }
    void SetSwapUV(bool swap) { m_swapUV = swap; }
    bool GetSwapUV() const { return m_swapUV; }
    void SetTranslation(double u, double v) { m_translation = FbxDouble2(u, v); }
    void SetScale(double u, double v) { m_scale = FbxDouble2(u, v); }
    void SetRotation(double u, double v, double w = 0.0) { m_rotation = FbxDouble3(u, v, w); }
    FbxDouble2 GetTranslation() const { return m_translation; }
    FbxDouble2 GetScale() const { return m_scale; }
    FbxDouble3 GetRotation() const { return m_rotation; }

private:
    ETextureUse m_use = eStandard;
    EMappingType m_mapping = eUV;
    bool m_swapUV = false;
    FbxDouble2 m_translation{0, 0};
    FbxDouble2 m_scale{1, 1};
    FbxDouble3 m_rotation{0, 0, 0};
};

// A texture read from a file, referenced by path (never embedded).
class FbxFileTexture : public FbxTexture {
public:
    enum EMaterialUse { eModelMaterial, eDefaultMaterial };
    static FbxFileTexture* Create(FbxScene* scene, const char* name);
    bool SetFileName(const char* path)
    {
        m_fileName = path ? path : "";
        return true;
    }
    const char* GetFileName() const { return m_fileName.c_str(); }
    void SetMaterialUse(EMaterialUse use) { m_materialUse = use; }
    EMaterialUse GetMaterialUse() const { return m_materialUse; }

private:
    std::string m_fileName;
    EMaterialUse m_materialUse = eModelMaterial;
};

class FbxNode : public FbxObject {
public:
    enum EShadingMode { eHardShading, eWireFrame, eFlatShading, eLightShading, eTextureShading, eFullShading };
    enum EPivotSet { eSourcePivot, eDestinationPivot };

    static FbxNode* Create(FbxScene* scene, const char* name);

    FbxPropertyT<FbxDouble3> LclTranslation{"Lcl Translation", FbxDouble3(0, 0, 0)};
    FbxPropertyT<FbxDouble3> LclRotation{"Lcl Rotation", FbxDouble3(0, 0, 0)}; // degrees, Euler XYZ
    FbxPropertyT<FbxDouble3> LclScaling{"Lcl Scaling", FbxDouble3(1, 1, 1)};

    // Sets the attribute and returns the previous one (null when none).
    FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* attribute);
    FbxNodeAttribute* GetNodeAttribute() const { return m_attribute; }
    FbxMesh* GetMesh() const;
    FbxSkeleton* GetSkeleton() const;

    void SetShadingMode(EShadingMode mode) { m_shading = mode; }
    EShadingMode GetShadingMode() const { return m_shading; }

    // Makes `child` a child of this node (taking it from its former parent). False for null, itself,
    // or one of its own ancestors.
    bool AddChild(FbxNode* child);
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    FbxNode* GetChild(int index) const { return m_children[static_cast<std::size_t>(index)]; }
    FbxNode* GetParent() const { return m_parent; }

    int AddMaterial(FbxSurfaceMaterial* material); // index of the material, -1 for null
    int GetMaterialCount() const { return static_cast<int>(m_materials.size()); }
    FbxSurfaceMaterial* GetMaterial(int index) const { return m_materials[static_cast<std::size_t>(index)]; }

    // T * R * S of the Lcl properties.
    FbxAMatrix EvaluateLocalTransform(FbxTime time = FBXSDK_TIME_INFINITE, EPivotSet pivotSet = eSourcePivot,
                                      bool applyTarget = false, bool forceEval = false) const;
    // The parents' local transforms times this one's, from the scene root down.
    FbxAMatrix EvaluateGlobalTransform(FbxTime time = FBXSDK_TIME_INFINITE, EPivotSet pivotSet = eSourcePivot,
                                       bool applyTarget = false, bool forceEval = false) const;

private:
    FbxNodeAttribute* m_attribute = nullptr;
    EShadingMode m_shading = eHardShading;
    FbxNode* m_parent = nullptr;
    std::vector<FbxNode*> m_children;
    std::vector<FbxSurfaceMaterial*> m_materials;
};

class FbxSubDeformer : public FbxObject {};

// The weights of one bone (the link) over a geometry's control points.
class FbxCluster : public FbxSubDeformer {
public:
    enum ELinkMode { eNormalize, eAdditive, eTotalOne };
    static FbxCluster* Create(FbxScene* scene, const char* name);

    void SetLink(const FbxNode* node) { m_link = const_cast<FbxNode*>(node); }
    FbxNode* GetLink() const { return m_link; }
    void SetLinkMode(ELinkMode mode) { m_linkMode = mode; }
    ELinkMode GetLinkMode() const { return m_linkMode; }

    void AddControlPointIndex(int index, double weight);
    int GetControlPointIndicesCount() const { return m_declared >= 0 ? m_declared : static_cast<int>(m_indices.size()); }
    // Not in the SDK: for a skin whose arrays are made on demand, the number of control points
    // its maker will add; the count answers it from now on.
    void DeclareControlPointCount(int count) { m_declared = count; }
    // Lets the indices and weights go (they are made again on demand).
    void DropControlPoints();
    const int* GetControlPointIndices() const { return m_indices.data(); }
    const double* GetControlPointWeights() const { return m_weights.data(); }
    void ReserveControlPoints(int count);

    // The transform of the geometry's node at bind time, and the link's global transform then.
    void SetTransformMatrix(const FbxAMatrix& matrix) { m_transform = matrix; }
    FbxAMatrix& GetTransformMatrix(FbxAMatrix& matrix) const { return matrix = m_transform; }
    void SetTransformLinkMatrix(const FbxAMatrix& matrix) { m_transformLink = matrix; }
    FbxAMatrix& GetTransformLinkMatrix(FbxAMatrix& matrix) const { return matrix = m_transformLink; }

    FbxSkin* GetSkin() const { return m_skin; }

private:
    friend class FbxSkin;
    FbxNode* m_link = nullptr;
    ELinkMode m_linkMode = eNormalize;
    int m_declared = -1;
    std::vector<int> m_indices;
    std::vector<double> m_weights;
    FbxAMatrix m_transform;
    FbxAMatrix m_transformLink;
    FbxSkin* m_skin = nullptr;
};

class FbxSkin : public FbxDeformer {
public:
    static FbxSkin* Create(FbxScene* scene, const char* name);
    EDeformerType GetDeformerType() const override { return eSkin; }
    bool AddCluster(FbxCluster* cluster); // false for null or a cluster of another skin
    int GetClusterCount() const { return static_cast<int>(m_clusters.size()); }
    FbxCluster* GetCluster(int index) const { return m_clusters[static_cast<std::size_t>(index)]; }
    FbxGeometry* GetGeometry() const { return m_geometry; }

    // Not in the SDK: the clusters' indices and weights made only while the writer reads them
    // (fbxondemand.h). `make` adds them to the clusters, which declare their counts beforehand.
    void SetArraysOnDemand(std::function<void(FbxSkin&)> make);
    FbxArraysOnDemand& ArraysOnDemand() const { return m_arrays; }

private:
    friend class FbxGeometry;
    mutable FbxArraysOnDemand m_arrays;
    std::vector<FbxCluster*> m_clusters;
    FbxGeometry* m_geometry = nullptr;
};

// A scene: the root node and the objects created in it, in creation order.
class FbxScene : public FbxObject {
public:
    static FbxScene* Create(FbxManager* manager, const char* name);
    FbxNode* GetRootNode() const { return m_root; }

    // Objects created in the scene, in creation order (the writer's order).
    const std::vector<FbxObject*>& Objects() const { return m_objects; }
    void AddObject(FbxObject* object) { m_objects.push_back(object); }
    void RemoveObject(FbxObject* object);

private:
    FbxNode* m_root = nullptr;
    std::vector<FbxObject*> m_objects;
};

class FbxStatus {
public:
    const char* GetErrorString() const { return m_error.c_str(); }
    bool Error() const { return !m_error.empty(); }
    void SetError(const std::string& message) { m_error = message; }
    void Clear() { m_error.clear(); }

private:
    std::string m_error;
};

// Writes a scene as binary FBX 7.4 (whatever the file format number asks for).
class FbxExporter : public FbxObject {
public:
    static FbxExporter* Create(FbxManager* manager, const char* name);
    // True when the file can be created; it is created (empty) then and written by Export.
    bool Initialize(const char* path, int fileFormat = -1, FbxIOSettings* ios = nullptr);
    // Writes the scene; false when it could not be written (GetStatus tells why).
    bool Export(FbxScene* scene, bool nonBlocking = false);
    FbxStatus& GetStatus() { return m_status; }
    // Threads compressing arrays (0: one per core, at most 16). The bytes do not depend on it.
    void SetCompressionThreads(unsigned threads) { m_threads = threads; }
    // Sizes of the last file written (for the benchmark).
    const FbxEncodeStats& GetWriteStats() const { return m_stats; }

private:
    std::string m_path;
    FbxIOSettings* m_ios = nullptr;
    bool m_initialized = false;
    unsigned m_threads = 0;
    FbxStatus m_status;
    FbxEncodeStats m_stats;
};
