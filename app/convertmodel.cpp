#include "app/convertmodel.h"

#include <atomic>

#include "base/paths.h"
#include "base/platform.h"
#include "fbx/tmc2fbx.h"
#include "gltf/tmc2glb.h"
#include "edit/unpack.h"

namespace {

std::string TextureDirIn(const ModelOutputs& o) { return o.m_outDir + "dds/" + StemOf(o.m_fileName) + "/"; }
std::string UnpackDirIn(const ModelOutputs& o) { return o.m_outDir + "_unpack/" + StemOf(o.m_fileName) + "/"; }

} // namespace

std::string ScratchFolder(const char* kind)
{
    static std::atomic<unsigned> next {0};
    return platform::TempDirectory() + FormatString("tmckit-%s-%u-%u/", kind, platform::ProcessId(), next++);
}

std::vector<std::string> OutputPathsOf(const ModelOutputs& o)
{
    std::vector<std::string> paths;
    if (o.m_fbx) {
        paths.push_back(o.m_outDir + o.m_fileName + ".fbx");
        paths.push_back(TextureDirIn(o));
    }
    if (o.m_glb)
        paths.push_back(o.m_outDir + o.m_fileName + ".glb");
    if (o.m_unpack)
        paths.push_back(UnpackDirIn(o));
    return paths;
}

ModelResult ConvertModelFiles(const std::string& tmcPath, scene::ConvertSettings settings, const ModelOutputs& outputs)
{
    // The FBX refers to its textures in "dds/<stem>/" of its folder; a GLB holds them.
    // A model that goes only to a GLB has its textures read from a folder of its own, not kept.
    const std::string textureDir = outputs.m_fbx ? TextureDirIn(outputs) : ScratchFolder("textures");
    const bool textureDirExisted = outputs.m_fbx && IsDirectory(textureDir);
    settings.m_textureDir = textureDir;
    // Named as the single-file command names them when run in the output folder: the working
    // directory, "/", and the folder below it.
    std::string folder = outputs.m_outDir;
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    const std::string below = "dds/" + StemOf(outputs.m_fileName) + "/";
    settings.m_textureFolder = settings.m_relativeTexturePath ? below : folder + "/" + below;
    const std::string fbxPath = outputs.m_outDir + outputs.m_fileName + ".fbx";
    const std::string glbPath = outputs.m_outDir + outputs.m_fileName + ".glb";

    scene::ModelScene read;
    bool ok = MakeDirs(outputs.m_outDir);
    if (!ok)
        Print("ERROR!! Cannot create the folder %s\n", outputs.m_outDir.c_str());
    ok = ok && scene::ConvertModel(tmcPath, settings, read);
    ok = ok && (!outputs.m_fbx || WriteFbxFile(read.m_scene, AnsiToUtf8(fbxPath), settings.m_decodeThreads));
    ok = ok && (!outputs.m_glb || WriteGlbFile(read.m_scene, AnsiToUtf8(glbPath), settings.m_decodeThreads));
    ok = ok && (!outputs.m_unpack || UnpackTmc(*read.m_model, UnpackDirIn(outputs)));
    ok = ok && !read.m_model->m_textureWriteFailed;

    if (!outputs.m_fbx)
        RemoveTree(textureDir);
    if (!ok) {
        if (outputs.m_fbx)
            platform::RemoveFile(fbxPath);
        if (outputs.m_glb)
            platform::RemoveFile(glbPath);
        if (outputs.m_fbx && !textureDirExisted)
            RemoveTree(textureDir);
        if (outputs.m_unpack)
            RemoveTree(UnpackDirIn(outputs));
    }
    if (ok)
        return ModelResult::kConverted;
    const TmcModel* model = read.m_model.get();
    if (model && model->m_lHeader.NameIs("LHeader") && !model->m_tmclPath.empty() &&
        !platform::PathExists(model->m_tmclPath))
        return ModelResult::kNoCompanion;
    return ModelResult::kFailed;
}
