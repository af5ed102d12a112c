// The texture step of the commands that write texture files (tmc2fbx, tmc2glb, tmcunpack,
// convert): a model's texture files (tmc/texturefiles.h) written into its texture folder, each
// one that cannot be taken reported with the line it has always had. The GLB writer takes a
// texture's bytes from here, as that folder holds them, without reading the folder back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tmc/texturefiles.h"
#include "tmc/tmcreader.h"

namespace scene {

// The texture files of a model and the mapped files their bytes lie in.
struct ModelTextures {
    TextureSources m_sources;
    std::vector<TextureFile> m_files;
};

ModelTextures ModelTexturesOf(const TmcModel& model);

// Reports each file that cannot be taken and, when `write`, writes the others into `folder`
// (created with the first file written). A file that cannot be written is reported and marked
// kNotWritten. False when a file could not be written.
bool WriteTextureFiles(const TmcModel& model, ModelTextures& textures, const std::string& folder, bool write,
                       Diagnostics& diagnostics);

// The bytes the texture folder holds under the file name `name` once the files are written (or
// would hold, when they are not): those of the last file of that name that was to be written;
// empty when there is none, or writing it failed. `made` keeps bytes made for it.
std::span<const std::uint8_t> TextureFileNamed(const TmcModel& model, const ModelTextures& textures,
                                               const std::string& name, std::vector<std::uint8_t>& made);

} // namespace scene
