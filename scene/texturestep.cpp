/*
 * Builds a model's list of texture files, writes the ones without a fault into a folder and gives
 * back a file's bytes by name. The ModelTextures value carries the state between these steps: a
 * failed write marks its file there, and a later lookup by name reads that mark.
 */
#include "scene/texturestep.h"

#include "base/paths.h"

namespace scene {

ModelTextures ModelTexturesOf(const TmcModel& model)
{
    ModelTextures textures;
    textures.m_sources = MapTextureSources(model);
    textures.m_files = TextureFilesOf(model, textures.m_sources);
    return textures;
}

bool WriteTextureFiles(const TmcModel& model, ModelTextures& textures, const std::string& folder, bool write,
                       Diagnostics& diagnostics)
{
    bool written = true;
    bool folderMade = false;
    // One buffer is shared by all files, so each file's bytes are written out before the next is
    // made.
    std::vector<std::uint8_t> made;
    for (TextureFile& file : textures.m_files) {
        if (file.m_fault != TextureFileFault::kNone) {
            ReportTextureFile(model, file, folder, diagnostics);
            continue;
        }
        if (!write)
            continue;
        if (!folderMade) {
            MakeDirs(folder); // a folder that cannot be made fails each write
            folderMade = true;
        }
        const std::span<const std::uint8_t> bytes = TextureFileBytes(model, textures.m_sources, file, made);
        // The two are joined as they stand, so `folder` has to end with its separator.
        const std::string path = folder + file.m_name;
        std::string reason;
        if (!WriteWholeFile(path, bytes.data(), bytes.size(), reason)) {
            diagnostics.Warning(DiagCode::kTextureWrite, path, "WARNING!! Cannot write %s: %s", path.c_str(),
                                reason.c_str());
            file.m_fault = TextureFileFault::kNotWritten;
            written = false;
        }
    }
    return written;
}

std::span<const std::uint8_t> TextureFileNamed(const TmcModel& model, const ModelTextures& textures,
                                               const std::string& name, std::vector<std::uint8_t>& made)
{
    // Searched backwards because a later file of the same name overwrites an earlier one. If that
    // last write failed, the earlier bytes are not offered instead.
    for (auto file = textures.m_files.rbegin(); file != textures.m_files.rend(); ++file) {
        if (file->m_name != name)
            continue;
        // Files that were never to be written leave the folder as it was.
        if (file->m_fault == TextureFileFault::kNone)
            return TextureFileBytes(model, textures.m_sources, *file, made);
        if (file->m_fault == TextureFileFault::kNotWritten)
            return {};
    }
    return {};
}

} // namespace scene
