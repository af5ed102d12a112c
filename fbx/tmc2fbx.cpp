/*
 * Converts a model file into an in-memory scene and, if a path is given, writes that scene as FBX.
 * The Convert overload with separate flags packs them into settings and calls the other, which
 * keeps the scene in m_read and passes it to WriteFbxFile. The FBX manager and its objects exist
 * only within that one call.
 */
#include "fbx/tmc2fbx.h"

#include "fbx/fbxscene.h"
#include "fbx/scenetofbx.h"

bool WriteFbxFile(const scene::Scene& source, const std::string& fbxPath, Diagnostics& diagnostics, unsigned threads)
{
    FbxManager* manager = FbxManager::Create();
    FbxIOSettings* ios = FbxIOSettings::Create(manager, IOSROOT);
    manager->SetIOSettings(ios);
    FbxScene* fbxScene = FbxScene::Create(manager, "My Scene");
    // Mesh values are pulled from `source` during Export, so it must stay alive and unchanged
    // until then.
    BuildFbxScene(source, *fbxScene);

    FbxExporter* exporter = FbxExporter::Create(manager, "");
    exporter->SetCompressionThreads(threads);
    // An FBX file that cannot be written is reported, and the conversion fails instead of ending
    // in success.
    bool written = exporter->Initialize(fbxPath.c_str(), -1, manager->GetIOSettings());
    if (written) {
        ios->SetBoolProp(EXP_FBX_MATERIAL, true);
        ios->SetBoolProp(EXP_FBX_TEXTURE, true);
        ios->SetBoolProp(EXP_FBX_EMBEDDED, false);
        ios->SetBoolProp(EXP_FBX_SHAPE, true);
        ios->SetBoolProp(EXP_FBX_GOBO, true);
        ios->SetBoolProp(EXP_FBX_ANIMATION, true);
        ios->SetBoolProp(EXP_FBX_GLOBAL_SETTINGS, true);
        written = exporter->Export(fbxScene);
    }
    // Covers a failed Initialize as well as a failed Export; the message comes from the exporter,
    // so this must precede its Destroy.
    if (!written)
        diagnostics.Error(DiagCode::kWriteFailed, fbxPath, "ERROR!! Writing the FBX file failed. %s (%s)", fbxPath.c_str(),
                          exporter->GetStatus().GetErrorString());
    exporter->Destroy();
    manager->Destroy();
    return written;
}

bool TmcToFbx::Convert(const std::string& tmcPath, const std::string& fbxPath, std::int32_t gameType,
                      bool exportSkeleton, bool flipV, bool relativeTexturePath, bool triangleList,
                      Diagnostics& diagnostics)
{
    scene::ConvertSettings settings;
    settings.m_gameType = gameType;
    settings.m_exportSkeleton = exportSkeleton;
    settings.m_flipV = flipV;
    settings.m_relativeTexturePath = relativeTexturePath;
    settings.m_triangleList = triangleList;
    return Convert(tmcPath, fbxPath, settings, diagnostics);
}

bool TmcToFbx::Convert(const std::string& tmcPath, const std::string& fbxPath, const scene::ConvertSettings& given,
                       Diagnostics& diagnostics)
{
    scene::ConvertSettings settings = given;
    // A nonzero member overrides the caller's count: 2 replaces a given 4, while 0 leaves the 4.
    if (m_decodeThreads)
        settings.m_decodeThreads = m_decodeThreads;
    // Frees the previous conversion's scene, so pointers taken from it earlier dangle.
    m_read = std::make_unique<scene::ModelScene>();
    const bool converted = scene::ConvertModel(tmcPath, settings, *m_read, diagnostics);
    // Set even when the conversion failed.
    m_model = m_read->m_model.get();
    return converted && (fbxPath.empty() || WriteFbxFile(m_read->m_scene, fbxPath, diagnostics));
}
