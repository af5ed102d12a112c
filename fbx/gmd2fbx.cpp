#include "fbx/gmd2fbx.h"

#include "app/print.h"

Gmd2Fbx::~Gmd2Fbx()
{
    if (m_model)
        m_model->Clear();
    m_model.reset();
    if (m_manager)
        m_manager->Destroy();
    m_manager = nullptr;
    m_scene = nullptr;
    m_materialMap.clear();
    m_textureMap.clear();
    m_dataFile.Close();
}

bool Gmd2Fbx::Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType,
                      bool exportSkeleton, bool flipV, bool relativeTexturePath, bool triangleList)
{
    if (m_model)
        m_model->Clear();
    m_model = std::make_unique<GmdModel>();
    m_model->m_gameType = gameType;
    m_model->m_exportTextures = true;
    // The vertex and index blocks are viewed where the companion is mapped, not copied.
    m_model->m_copyCompanionBlocks = false;
    if (!m_model->ParseTmcFile(tmcPath)) {
        Print("ERROR! parse gmd failed. %s\n", tmcPath.c_str());
        return false;
    }
    m_primitiveType = triangleList ? 7 : 4;
    m_tmcPath = tmcPath;

    // The vertex and index data lie in the companion when its vertex block is not empty.
    const std::string dataPath = m_model->m_vtxBlockSize > 0 ? m_model->m_tmclPath : tmcPath;
    if (!OpenMeshData(*m_model, dataPath, m_dataFile)) {
        Print("ERROR! Open data file failed. %s\n", dataPath.c_str());
        return false;
    }

    m_flipV = flipV;
    m_relativeTexturePath = relativeTexturePath;
    if (exportSkeleton && m_model->m_hieLayer.m_boneArr.empty())
        exportSkeleton = false;

    m_manager = FbxManager::Create();
    FbxIOSettings* ios = FbxIOSettings::Create(m_manager, IOSROOT);
    m_manager->SetIOSettings(ios);
    m_scene = FbxScene::Create(m_manager, "My Scene");

    BuildMaterials(*m_model);
    MeshMap meshMap;
    BuildMeshes(*m_model, exportSkeleton, m_flipV, meshMap);

    bool converted = false;
    if (exportSkeleton) {
        std::vector<FbxNode*> boneNodes;
        BuildSkeleton(*m_model, boneNodes);
        if (boneNodes.size() > 2) {
            BuildSkin(*m_model, boneNodes, meshMap);
            converted = true;
        }
    }

    if (converted) {
        // The phases have read the data bytes; the writer reads each mesh's again as it writes
        // the mesh, so they need not all stay in memory meanwhile.
        m_dataFile.Evict();
        if (m_manager && m_scene && !fbxPath.empty()) {
            FbxExporter* exporter = FbxExporter::Create(m_manager, "");
            // An FBX file that cannot be written is reported, and the conversion fails instead of
            // ending in success.
            bool written = exporter->Initialize(fbxPath.c_str(), -1, m_manager->GetIOSettings());
            if (written) {
                ios->SetBoolProp(EXP_FBX_MATERIAL, true);
                ios->SetBoolProp(EXP_FBX_TEXTURE, true);
                ios->SetBoolProp(EXP_FBX_EMBEDDED, false);
                ios->SetBoolProp(EXP_FBX_SHAPE, true);
                ios->SetBoolProp(EXP_FBX_GOBO, true);
                ios->SetBoolProp(EXP_FBX_ANIMATION, true);
                ios->SetBoolProp(EXP_FBX_GLOBAL_SETTINGS, true);
                written = exporter->Export(m_scene);
            }
            if (!written) {
                Print("ERROR!! Writing the FBX file failed. %s (%s)\n", fbxPath.c_str(),
                      exporter->GetStatus().GetErrorString());
                converted = false;
            }
            exporter->Destroy();
        }
    } else {
        Print("ERROR! Convert failed. %s\n", dataPath.c_str());
    }

    m_manager->Destroy();
    m_manager = nullptr;
    m_scene = nullptr;
    meshMap.clear();
    return converted;
}
