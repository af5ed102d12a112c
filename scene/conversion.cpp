#include "scene/conversion.h"

#include "base/paths.h"
#include "base/print.h"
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

bool ReadModel(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out)
{
    out.m_model = std::make_unique<TmcModel>();
    TmcModel& model = *out.m_model;
    model.m_gameType = settings.m_gameType;
    model.m_exportTextures = true;
    model.m_textureDir = settings.m_textureDir;
    // The vertex and index blocks are viewed where the companion is mapped, not copied.
    model.m_copyCompanionBlocks = false;
    Diagnostics diagnostics; // printed as they come, until the conversion is handed a sink
    diagnostics.SetListener([](const Diagnostic& d) { Print("%s\n", d.m_text.c_str()); });
    if (!model.ParseTmcFile(tmcPath, diagnostics)) {
        Print("ERROR! parse gmd failed. %s\n", tmcPath.c_str());
        return false;
    }
    // The vertex and index data lie in the companion when its vertex block is not empty.
    out.m_dataPath = model.m_vtxBlockSize > 0 ? model.m_tmclPath : tmcPath;
    if (!OpenMeshData(model, out.m_dataPath, out.m_data)) {
        Print("ERROR! Open data file failed. %s\n", out.m_dataPath.c_str());
        return false;
    }
    return true;
}

void BuildScene(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out)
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

    BuildMaterials(model, textureFolder, textureDir, scene);
    MeshOptions meshes;
    meshes.m_strips = !settings.m_triangleList;
    meshes.m_threads = settings.m_decodeThreads;
    const MeshCounts counts = BuildMeshes(model, out.m_data, meshes, scene);
    out.m_subsets = counts.m_subsets;
    out.m_failedSubsets = counts.m_failed;
    if (exportSkeleton) {
        BuildSkeleton(model, scene);
        if (!scene.m_bones.empty())
            BuildSkin(model, out.m_data, settings.m_decodeThreads, scene);
    } else if (out.m_skeletonLeftOut) {
        Print("The skeleton (%u bones) is left out: exportSkeleton is 0.\n",
              static_cast<unsigned>(model.m_hieLayer.m_boneArr.size()));
    }
}

bool ConvertModel(const std::string& tmcPath, const ConvertSettings& settings, ModelScene& out)
{
    if (!ReadModel(tmcPath, settings, out))
        return false;
    BuildScene(tmcPath, settings, out);
    if (out.m_scene.m_meshes.empty() && out.m_subsets > 0) {
        // A skeleton alone is not what the user asked for when the model has meshes.
        Print("ERROR!! Game type %d makes no mesh of %s: none of its %u subsets could be decoded.\n",
              settings.m_gameType, tmcPath.c_str(), out.m_failedSubsets);
        return false;
    }
    if (out.m_scene.m_meshes.empty() && out.m_scene.m_bones.empty()) {
        Print("ERROR!! The model has no mesh that can be converted%s.\n",
              out.m_skeletonLeftOut ? ", and its skeleton is left out" : "");
        Print("ERROR! Convert failed. %s\n", out.m_dataPath.c_str());
        return false;
    }
    out.m_data.Evict();
    return true;
}

} // namespace scene
