// The converter behind "tmc2fbx": reads a model and writes it as an FBX scene through the
// project's FBX layer (fbx/fbxscene.h). Convert runs the phases in this order, each in its own file:
// BuildMaterials (buildmaterials.cpp), BuildMeshes (buildmeshes.cpp), BuildSkeleton
// (buildskeleton.cpp), BuildSkin (buildskin.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "fbx/fbxscene.h"
#include "fbx/meshdata.h"
#include "tmc/gmdparser.h"

// Mesh key (geometry index x 1000 + subset index) to the mesh made for that subset.
using MeshMap = std::map<std::uint32_t, FbxMesh*>;

// "mat%u" of the subset's material index, then "-%d" per texture reference: the name under which
// subsets share a material.
std::string MaterialNameOf(const Subset& subset);

// Whether the model's element type codes are those of the 0xFF family (first byte of its version).
bool IsFfFile(const GmdModel& model);

class Gmd2Fbx {
public:
    Gmd2Fbx() = default;
    ~Gmd2Fbx();
    Gmd2Fbx(const Gmd2Fbx&) = delete;
    Gmd2Fbx& operator=(const Gmd2Fbx&) = delete;

    bool Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType, bool exportSkeleton,
                 bool flipV, bool relativeTexturePath, bool triangleList);

    // The phases. They create their objects in m_scene.
    void BuildMaterials(const GmdModel& model);
    void BuildMaterial(const GmdModel& model, const Subset& subset, const std::string& textureFolder);
    void BuildMeshes(const GmdModel& model, bool exportSkeleton, bool flipV, MeshMap& meshMap);
    void BuildSkeleton(const GmdModel& model, std::vector<FbxNode*>& boneNodes);
    void BuildSkin(const GmdModel& model, const std::vector<FbxNode*>& boneNodes, const MeshMap& meshMap);

    // Threads decoding the subsets' vertices and triangles (0: one per core, at most 16). The FBX
    // bytes and the messages do not depend on it.
    unsigned m_decodeThreads = 0;
    unsigned DecodeThreads() const;

    bool m_flipV = false;
    bool m_relativeTexturePath = false;
    std::int32_t m_primitiveType = 4;
    std::string m_tmcPath;
    std::unique_ptr<GmdModel> m_model;
    MeshData m_dataFile; // the vertex and index bytes, read once
    std::map<std::string, FbxSurfacePhong*> m_materialMap;
    std::map<std::int32_t, FbxFileTexture*> m_textureMap;

    // The FBX manager and scene of the conversion under way (kept with the converter rather than
    // process-wide; they live here, from the creation of the manager until its destruction at the end of Convert).
    FbxManager* m_manager = nullptr;
    FbxScene* m_scene = nullptr;
};
