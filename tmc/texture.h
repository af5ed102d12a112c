// Texture sections: "TTDM" (a dictionary of whole DDS files, in the TMC or in the companion's
// texture block), "TTX" (an Xbox 360 XPR2 package whose pixel data lie tiled in the companion)
// and "TTC" (GTX files stored whole in the TMC).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytereader.h"
#include "base/diagnostics.h"
#include "tmc/sectionheader.h"

// One texture; its position in the model's m_texArr is the texture id the subsets refer to.
struct TextureRecord {
    char m_resType[4] = {};           // TTX: the resource type tag as stored
    std::uint32_t m_resOffset = 0;    // TTX: resource header offset in the package
    std::uint32_t m_resSize = 0;      // TTX: resource size
    std::uint32_t m_nameOffset = 0;   // TTX: name offset in the package
    std::string m_name;               // file name ("%02d.dds", or the TTX resource name)
    std::uint32_t m_dataOffset = 0;   // TTX: position in the companion; TTC: position in the TMC;
                                      // TTDM: in the TMC (location 0) or the companion, as listed
    std::uint32_t m_dataSize = 0;     // (unchecked against the file's size)
    std::uint32_t m_texFormat = 0;    // TTDM: location (0 = in the TMC); TTX: format code
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

// TTX format codes that can be rebuilt as DDS files.
constexpr std::uint32_t kTexDxt1 = 0x52;
constexpr std::uint32_t kTexDxt3 = 0x53;
constexpr std::uint32_t kTexDxt5 = 0x54;
constexpr std::uint32_t kTexAti2 = 0x71;
bool IsUntileableFormat(std::uint32_t texFormat);

// Position, in blocks, of block (x, y) in the Xbox 360 2D tiled layout of a texture
// widthInBlocks blocks wide with bytesPerBlock (8 or 16) bytes per block.
std::uint32_t TiledBlockIndex(std::uint32_t x, std::uint32_t y, std::uint32_t widthInBlocks, std::uint32_t bytesPerBlock);

// Writes the top level of a tiled, 16-bit-swapped TTX texture found at dataOffset of the
// companion as a plain DDS file. False, with a warning, when the data do not lie inside the
// companion or the file cannot be written; in the latter case `writeFailed` is set.
bool WriteUntiledDds(Diagnostics& diagnostics, const std::string& path, const ByteReader& companion,
                     std::uint32_t dataOffset, std::uint32_t width, std::uint32_t height, std::uint32_t texType,
                     bool* writeFailed = nullptr);

// Writes bytes taken from a file as a texture file; reports a failure with one "WARNING!! " line.
bool WriteTextureFile(Diagnostics& diagnostics, const std::string& path, const std::uint8_t* data, std::size_t size);

// Reports a part of a texture section (a table, a name block, a texture's data) that lies
// outside its file and is therefore skipped.
void WarnOutside(Diagnostics& diagnostics, const char* section, std::uint64_t sectionPos, const std::string& what,
                 const std::string& file);
