// The texture files of a model: the files a command writes into a texture folder (a TTDM's DDS
// files as stored, a TTX texture's top level rebuilt as a DDS file, a TTC's GTX files as stored),
// and their bytes, taken from the mapped TMC and companion. Nothing here writes a file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/platform.h"
#include "tmc/tmcreader.h"

// The mapped files a model's texture bytes lie in.
struct TextureSources {
    std::shared_ptr<const platform::MappedFile> m_tmc;
    std::shared_ptr<const platform::MappedFile> m_companion; // null: not needed, or it cannot be opened
};

// The model's own mappings where it keeps them, else the files mapped anew (the companion only
// when a texture file would be taken from it).
TextureSources MapTextureSources(const TmcModel& model);

// Why a texture file is not taken (kNone: it is).
enum class TextureFileFault : std::uint8_t {
    kNone,
    kNoCompanion,  // the companion cannot be opened: one entry for a section's textures kept in it
    kNoTableEntry, // TTDM: the data table has no entry for the texture
    kOutside,      // its bytes do not all lie inside their file
    kNoName,       // TTX: the texture has no file name
    kNotWritten,   // writing it failed (set by the writer, which reported it)
};

struct TextureFile {
    std::string m_name;           // the file name in the texture folder ("" for kNoCompanion, kNoName)
    std::int32_t m_texture = -1;  // its texture (index in m_texArr); -1 for a GTX file
    std::int32_t m_gtxFile = -1;  // a GTX file's index in m_gtxFileArr
    std::int32_t m_section = -1;  // the texture section it comes from
    TextureFileFault m_fault = TextureFileFault::kNone;
};

// The model's texture files in the order they are written: section by section, a TTDM's DDS files
// kept in the TMC and then those kept in the companion, a TTX's DDS files, a TTC's GTX files.
// Textures that make no file (a TTX format that is not rebuilt, a TTDM texture in an empty
// texture block, a GTX file without its end) are not listed.
std::vector<TextureFile> TextureFilesOf(const TmcModel& model, const TextureSources& sources);

// The bytes of a file listed without fault: viewed where its source is mapped, or made into
// `made` (a TTX texture's DDS file). Valid while `sources` (and `made`) live.
std::span<const std::uint8_t> TextureFileBytes(const TmcModel& model, const TextureSources& sources,
                                               const TextureFile& file, std::vector<std::uint8_t>& made);

// Reports the line a file's fault has (none for kNone and kNotWritten); a TTX texture whose data lie
// outside the companion is named by its path in `folder`.
void ReportTextureFile(const TmcModel& model, const TextureFile& file, const std::string& folder, Diagnostics& diagnostics);
