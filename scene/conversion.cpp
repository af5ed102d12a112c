#include "scene/conversion.h"

#include "base/paths.h"
#include "scene/phases.h"

namespace scene {

ModelScene::~ModelScene()
{
    // The scene's functions view the data; they go first.
    m_scene = Scene();
    if (m_model)
        m_model->Clear();
    m_model.reset();
    m_data.Close();
}

bool ReadModel(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out, Diagnostics& diagnostics)
{
    out.m_model = std::make_unique<TmcModel>();
    TmcModel& model = *out.m_model;
    model.m_gameType = settings.m_gameType;
    model.m_exportTextures = true;
    model.m_textureDir = settings.m_textureDir;
    // The vertex and index blocks are viewed where the companion is mapped, not copied.
    model.m_copyCompanionBlocks = false;
    if (!model.ParseTmcFile(tmcPath, diagnostics)) {
        diagnostics.Error(DiagCode::kReadFailed, tmcPath, "ERROR! parse gmd failed. %s", tmcPath.c_str());
        return false;
    }
    // The vertex and index data lie in the companion when its vertex block is not empty.
    out.m_dataPath = model.m_vtxBlockSize > 0 ? model.m_tmclPath : tmcPath;
    if (!OpenMeshData(model, out.m_dataPath, out.m_data)) {
        diagnostics.Error(DiagCode::kReadFailed, out.m_dataPath, "ERROR! Open data file failed. %s",
                          out.m_dataPath.c_str());
        return false;
    }
    return true;
}

void BuildScene(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out, Diagnostics& diagnostics)
{
    const TmcModel& model = *out.m_model;
    Scene& scene = out.m_scene;
    scene.m_flipV = settings.m_flipV;
    const bool hasBones = !model.m_hieLayer.m_boneArr.empty();
    const bool exportSkeleton = settings.m_exportSkeleton && hasBones;
    out.m_skeletonLeftOut = hasBones && !settings.m_exportSkeleton;

    // With relative paths the folder is "dds/<stem>/", meant to be found beside the output file.
    // Without, it is the folder the textures were written to, named from the root so that the
    // file finds them whatever the working directory was.
    std::string textureDir = settings.m_textureDir;
    std::string textureFolder;
    if (textureDir.empty()) {
        textureFolder = settings.m_relativeTexturePath ? TextureDirOf(FileNameOf(tmcPath))
                                                       : AbsolutePathOf(TextureDirOf(tmcPath));
        textureDir = DirectoryOf(tmcPath);
        if (textureDir == "./")
            textureDir.clear();
        textureDir += "dds/" + StemOf(tmcPath) + "/";
    } else {
        textureFolder = settings.m_relativeTexturePath ? "dds/" + StemOf(tmcPath) + "/" : AbsolutePathOf(textureDir);
    }
    if (!settings.m_textureFolder.empty())
        textureFolder = settings.m_textureFolder;

    BuildMaterials(model, textureFolder, textureDir, scene, diagnostics);
    MeshOptions meshes;
    meshes.m_strips = !settings.m_triangleList;
    meshes.m_threads = settings.m_decodeThreads;
    const MeshCounts counts = BuildMeshes(model, out.m_data, meshes, scene, diagnostics);
    out.m_subsets = counts.m_subsets;
    out.m_failedSubsets = counts.m_failed;
    if (exportSkeleton) {
        BuildSkeleton(model, scene);
        if (!scene.m_bones.empty())
            BuildSkin(model, out.m_data, settings.m_decodeThreads, scene, diagnostics);
    } else if (out.m_skeletonLeftOut) {
        diagnostics.Info(DiagCode::kSkeletonLeftOut, tmcPath, "The skeleton (%u bones) is left out: exportSkeleton is 0.",
                         static_cast<unsigned>(model.m_hieLayer.m_boneArr.size()));
    }
}

bool ConvertModel(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out,
                  Diagnostics& diagnostics)
{
    if (!ReadModel(tmcPath, settings, out, diagnostics))
        return false;
    BuildScene(tmcPath, settings, out, diagnostics);
    if (out.m_scene.m_meshes.empty() && out.m_subsets > 0) {
        // A skeleton alone is not what the user asked for when the model has meshes.
        diagnostics.Error(DiagCode::kNoMesh, tmcPath,
                          "ERROR!! Game type %d makes no mesh of %s: none of its %u subsets could be decoded.",
                          settings.m_gameType, tmcPath.c_str(), out.m_failedSubsets);
        return false;
    }
    if (out.m_scene.m_meshes.empty() && out.m_scene.m_bones.empty()) {
        diagnostics.Error(DiagCode::kNoMesh, tmcPath, "ERROR!! The model has no mesh that can be converted%s.",
                          out.m_skeletonLeftOut ? ", and its skeleton is left out" : "");
        diagnostics.Error(DiagCode::kConvertFailed, out.m_dataPath, "ERROR! Convert failed. %s",
                          out.m_dataPath.c_str());
        return false;
    }
    out.m_data.Evict();
    return true;
}

} // namespace scene
