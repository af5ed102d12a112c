#include "scene/conversion.h"

#include "base/paths.h"
#include "scene/phases.h"

namespace scene {

namespace {

// The folder the texture files are written to.
std::string TextureFolderOf(const std::string& tmcPath, const ConvertSettings& settings)
{
    return settings.m_textureDir.empty() ? TextureDirOf(tmcPath) : settings.m_textureDir;
}

} // namespace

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
    TmcReadOptions options;
    options.m_gameType = settings.m_gameType;
    // The vertex and index blocks are viewed where the companion is mapped, not copied.
    options.m_copyCompanionBlocks = false;
    if (!ReadTmc(tmcPath, options, diagnostics, model)) {
        diagnostics.Error(DiagCode::kReadFailed, tmcPath, "ERROR! parse gmd failed. %s", tmcPath.c_str());
        return false;
    }
    out.m_textures = ModelTexturesOf(model);
    out.m_textureWriteFailed =
        !WriteTextureFiles(model, out.m_textures, TextureFolderOf(tmcPath, settings), settings.m_writeTextures, diagnostics);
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
    std::string textureFolder = settings.m_relativeTexturePath ? TextureDirOf(FileNameOf(tmcPath))
                                                               : AbsolutePathOf(TextureFolderOf(tmcPath, settings));
    if (!settings.m_textureFolder.empty())
        textureFolder = settings.m_textureFolder;

    BuildMaterials(model, textureFolder, scene, diagnostics);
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

std::span<const std::uint8_t> TextureBytesOf(const ModelScene& read, const Texture& texture,
                                             std::vector<std::uint8_t>& made)
{
    const TmcModel& model = *read.m_model;
    if (texture.m_id < 0 || static_cast<std::size_t>(texture.m_id) >= model.m_texArr.size())
        return {};
    const std::string name = FileNameOf(model.m_texArr[static_cast<std::size_t>(texture.m_id)].m_name);
    return TextureFileNamed(model, read.m_textures, name, made);
}

} // namespace scene
