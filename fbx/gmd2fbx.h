// The converter behind "tmc2fbx" (Part 4.1): reads a model and writes it as an FBX scene through the
// project's FBX layer (fbx/fbxscene.h). Convert runs the phases in this order, each in its own file:
// BuildMaterials (buildmaterials.cpp, Part 4.5), BuildMeshes (buildmeshes.cpp, Part 4.3),
// BuildSkeleton (buildskeleton.cpp, Part 4.2), BuildSkin (buildskin.cpp, Part 4.4).
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fbx/fbxscene.h"
#include "tmc/gmdparser.h"

// Mesh key (geometry index x 1000 + subset index) to the mesh made for that subset.
using MeshMap = std::map<std::uint32_t, FbxMesh*>;

class Gmd2Fbx {
public:
    Gmd2Fbx() = default;
    ~Gmd2Fbx();
    Gmd2Fbx(const Gmd2Fbx&) = delete;
    Gmd2Fbx& operator=(const Gmd2Fbx&) = delete;

    bool Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType, bool exportSkeleton,
                 bool flipV, bool relativeTexturePath, bool triangleList);

    // The phases (stubs until issue 6 fills them). They create their objects in m_scene.
    void BuildMaterials(const GmdModel& model);
    void BuildMeshes(const GmdModel& model, bool exportSkeleton, bool flipV, MeshMap& meshMap);
    void BuildSkeleton(const GmdModel& model, std::vector<FbxNode*>& boneNodes);
    void BuildSkin(const GmdModel& model, const std::vector<FbxNode*>& boneNodes, const MeshMap& meshMap);

    bool m_flipV = false;
    bool m_relativeTexturePath = false;
    std::int32_t m_primitiveType = 4;
    std::string m_tmcPath;
    std::unique_ptr<GmdModel> m_model;
    std::ifstream m_dataFile;
    std::map<std::string, FbxSurfacePhong*> m_materialMap;
    std::map<std::int32_t, FbxFileTexture*> m_textureMap;

    // The FBX manager and scene of the conversion under way (the Part keeps them process-wide; they
    // live here, from the creation of the manager until its destruction at the end of Convert).
    FbxManager* m_manager = nullptr;
    FbxScene* m_scene = nullptr;
};
