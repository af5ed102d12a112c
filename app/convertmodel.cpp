/*
 * Turns one model into the files a batch asks for, and clears away what dead runs left on disk.
 * ConvertModelFiles checks the output paths, reads the model once into a scene, then passes that
 * scene to each wanted writer in turn; the first failure stops the chain and starts the removal of
 * what was written. The folder helpers serve both it and OutputPathsOf, so predicted and written
 * paths agree. ScratchFolder puts the process number into its names, and RemoveLeftovers reads it
 * back to tell whether the owner still runs.
 */
#include "app/convertmodel.h"
#include "app/diagnosticsprint.h"

#include <atomic>

#include "base/paths.h"
#include "app/commands.h"
#include "base/platform.h"
#include "fbx/tmc2fbx.h"
#include "gltf/tmc2glb.h"
#include "edit/texturepngs.h"
#include "edit/unpack.h"

namespace {

std::string TextureDirIn(const ModelOutputs& o) { return o.m_outDir + "dds/" + StemOf(o.m_fileName) + "/"; }
std::string UnpackDirIn(const ModelOutputs& o) { return o.m_outDir + "_unpack/" + StemOf(o.m_fileName) + "/"; }

} // namespace

std::string ScratchFolder(const char* kind)
{
    static std::atomic<unsigned> next {0};
    // The atomic counter keeps names distinct between threads, the process number between running
    // processes: the first call in process 4120 for "archive" ends in "tmckit-archive-4120-0/".
    // RemoveLeftovers parses this form, so the two must change together.
    return platform::TempDirectory() + FormatString("tmckit-%s-%u-%u/", kind, platform::ProcessId(), next++);
}

namespace {

// The process of "<pid>-<n>" at `text`, with nothing after it; 0 when it is not that.
unsigned ProcessOfTag(const std::string& text)
{
    const std::size_t dash = text.find('-');
    // At most nine digits before the dash, so the number fits an unsigned; a longer one gives 0
    // and its file or folder stays.
    if (dash == 0 || dash == std::string::npos || dash + 1 >= text.size() || dash > 9)
        return 0;
    // Also turns down a second dash, as in "12-3-4".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != dash && (text[i] < '0' || text[i] > '9'))
            return 0;
    return static_cast<unsigned>(std::stoul(text.substr(0, dash)));
}

// 0 marks a name that did not parse, and this process's own files may be in use, so neither counts
// as dead.
bool OfDeadProcess(unsigned process) { return process != 0 && process != platform::ProcessId() && !platform::ProcessAlive(process); }

} // namespace

void RemoveLeftovers(const std::vector<std::string>& folders)
{
    const std::string temp = platform::TempDirectory();
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(temp, entries);
    for (const platform::DirEntry& e : entries)
        for (const char* kind : {"tmckit-archive-", "tmckit-textures-"}) {
            const std::string prefix = kind;
            if (e.m_isDirectory && e.m_name.rfind(prefix, 0) == 0 && OfDeadProcess(ProcessOfTag(e.m_name.substr(prefix.size()))))
                RemoveTree(temp + e.m_name);
        }
    for (const std::string& folder : folders) {
        entries.clear();
        platform::ListDirectory(folder, entries);
        for (const platform::DirEntry& e : entries) {
            // The last tag counts, as the output's own name may contain ".tmckit-" too.
            const std::size_t tag = e.m_name.rfind(".tmckit-");
            if (e.m_isDirectory || tag == std::string::npos || e.m_name.size() < 4 ||
                e.m_name.compare(e.m_name.size() - 4, 4, ".tmp") != 0)
                continue;
            // 8 is the length of ".tmckit-", 4 that of ".tmp": in "a.glb.tmckit-4120-7.tmp" the
            // tag is at 5, so 6 characters from 13 give "4120-7".
            const std::string digits = e.m_name.substr(tag + 8, e.m_name.size() - 4 - (tag + 8));
            if (OfDeadProcess(ProcessOfTag(digits)))
                platform::RemoveFile(folder + e.m_name);
        }
    }
}

std::vector<std::string> OutputPathsOf(const ModelOutputs& o)
{
    std::vector<std::string> paths;
    if (o.m_fbx)
        paths.push_back(o.m_outDir + o.m_fileName + ".fbx");
    if (o.m_fbx || o.m_pngTextures)
        paths.push_back(TextureDirIn(o));
    if (o.m_glb)
        paths.push_back(o.m_outDir + o.m_fileName + ".glb");
    if (o.m_unpack)
        paths.push_back(UnpackDirIn(o));
    return paths;
}

ModelResult ConvertModelFiles(const std::string& tmcPath, scene::ConvertSettings settings, const ModelOutputs& outputs)
{
    // The FBX refers to its textures in "dds/<stem>/" of its folder; a GLB holds them, so a model
    // that goes only to a GLB has no texture file written.
    const std::string textureDir = TextureDirIn(outputs);
    const bool texturesWritten = outputs.m_fbx || outputs.m_pngTextures;
    // Must be asked before anything is written: afterwards the folder would exist either way, and
    // the cleanup could not tell whose it is.
    const bool textureDirExisted = texturesWritten && IsDirectory(textureDir);
    settings.m_textureDir = textureDir;
    settings.m_writeTextures = outputs.m_fbx;
    // Named as the single-file command names them when run in the output folder: the working
    // directory, "/", and the folder below it.
    std::string folder = outputs.m_outDir;
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    const std::string below = "dds/" + StemOf(outputs.m_fileName) + "/";
    // For the output folder "out/" and "a.tmc" this is "dds/a/" when relative, otherwise
    // "out/dds/a/".
    settings.m_textureFolder = settings.m_relativeTexturePath ? below : folder + "/" + below;
    const std::string fbxPath = outputs.m_outDir + outputs.m_fileName + ".fbx";
    const std::string glbPath = outputs.m_outDir + outputs.m_fileName + ".glb";

    std::vector<std::string> files, folders;
    if (outputs.m_fbx)
        files.push_back(fbxPath);
    if (texturesWritten)
        folders.push_back(textureDir);
    if (outputs.m_glb)
        files.push_back(glbPath);
    if (outputs.m_unpack)
        folders.push_back(UnpackDirIn(outputs));
    const bool unpackExisted = outputs.m_unpack && IsDirectory(UnpackDirIn(outputs));

    // What fails is taken back, but only what this run wrote: an earlier file of the same name, or
    // one another run wrote meanwhile, stays.
    Diagnostics diagnostics; // the model's: printed as they come, into the model's block of the output
    PrintAsReported(diagnostics);
    scene::ModelScene read;
    bool ok = CheckOutputs(files, folders);
    if (ok && !MakeDirs(outputs.m_outDir)) {
        Print("ERROR!! Cannot create the folder %s\n", outputs.m_outDir.c_str());
        ok = false;
    }
    ok = ok && scene::ConvertModel(tmcPath, settings, read, diagnostics);
    ok = ok && (!outputs.m_pngTextures || WriteTexturePngs(*read.m_model, read.m_textures, textureDir, diagnostics));
    // Set only by a writer that succeeded, so the cleanup never deletes an earlier file that this
    // run did not replace.
    bool fbxWritten = false, glbWritten = false;
    ok = ok && (!outputs.m_fbx ||
                (fbxWritten = WriteFbxFile(read.m_scene, AnsiToUtf8(fbxPath), diagnostics, settings.m_decodeThreads)));
    ok = ok && (!outputs.m_glb ||
                (glbWritten = WriteGlbFile(read, AnsiToUtf8(glbPath), diagnostics, settings.m_decodeThreads)));
    ok = ok && (!outputs.m_unpack || UnpackTmc(*read.m_model, UnpackDirIn(outputs), diagnostics));
    // A texture that could not be written fails the model even when every later step succeeded.
    ok = ok && !read.m_textureWriteFailed;

    if (!ok) {
        if (fbxWritten)
            platform::RemoveFile(fbxPath);
        if (glbWritten)
            platform::RemoveFile(glbPath);
        if (texturesWritten && !textureDirExisted)
            RemoveTree(textureDir);
        if (outputs.m_unpack && !unpackExisted)
            RemoveTree(UnpackDirIn(outputs));
    }
    if (ok)
        return ModelResult::kConverted;
    const TmcModel* model = read.m_model.get();
    // The model is null when the run failed before reading it, hence the test first.
    if (model && model->m_lHeader.NameIs("LHeader") && !model->m_tmclPath.empty() &&
        !platform::PathExists(model->m_tmclPath))
        return ModelResult::kNoCompanion;
    return ModelResult::kFailed;
}
